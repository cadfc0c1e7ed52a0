# Speed of recording a run as a video.
add_executable(output_bench ${CMAKE_CURRENT_LIST_DIR}/output_bench.cpp)
target_link_libraries(output_bench PRIVATE orbit_video orbit_headless benchmark::benchmark)
