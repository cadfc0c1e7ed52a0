# Tests of the video output: the recorder's timeline through a stand-in sink,
# and the MP4 file as ffprobe and ffmpeg read it back.
find_program(ORBIT_FFPROBE ffprobe REQUIRED)
find_program(ORBIT_FFMPEG ffmpeg REQUIRED)
add_executable(output_tests
  ${CMAKE_CURRENT_LIST_DIR}/output/video_recorder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output/video_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output/progress_line_test.cpp)
target_link_libraries(output_tests PRIVATE orbit_video orbit_headless GTest::gtest_main)
target_compile_definitions(output_tests PRIVATE
  FFPROBE_PATH="${ORBIT_FFPROBE}" FFMPEG_PATH="${ORBIT_FFMPEG}")
gtest_discover_tests(output_tests DISCOVERY_TIMEOUT 60)

# A headless run recorded as a video, and the checks of its file.
add_executable(render_video ${CMAKE_CURRENT_LIST_DIR}/output/render_video.cpp)
target_link_libraries(render_video PRIVATE orbit_video orbit_headless)
add_test(NAME video_render
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/output/video_test.sh $<TARGET_FILE:render_video>
          ${ORBIT_FFPROBE} ${ORBIT_FFMPEG})
