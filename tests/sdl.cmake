# Tests of the SDL backend: the key mapping, the window's arithmetic and the
# tone queue (no display needed), the tone device on SDL's disk driver, and
# end-to-end runs of the program under Xvfb driven by xdotool (skipped where
# those tools are missing).
add_executable(sdl_tests
  ${CMAKE_CURRENT_LIST_DIR}/sdl/test_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/test_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/test_tone_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl/test_tone_device.cpp)
target_link_libraries(sdl_tests PRIVATE orbit_sdl GTest::gtest_main)
target_include_directories(sdl_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(sdl_tests DISCOVERY_TIMEOUT 60)

set(sdl_e2e_dir ${CMAKE_CURRENT_LIST_DIR}/sdl)
foreach(scale 1 2)
  add_test(NAME sdl_e2e_keys_scale${scale}
    COMMAND bash ${sdl_e2e_dir}/e2e_keys.sh $<TARGET_FILE:orbit-music> ${scale})
endforeach()
add_test(NAME sdl_e2e_close_sigint
  COMMAND bash ${sdl_e2e_dir}/e2e_close.sh $<TARGET_FILE:orbit-music> sigint)
set(sdl_e2e_tests sdl_e2e_keys_scale1 sdl_e2e_keys_scale2 sdl_e2e_close_sigint)

# The close button needs a small X client; Xlib comes with SDL's own dependencies.
find_package(X11)
if(X11_FOUND)
  add_executable(sdl_send_close ${sdl_e2e_dir}/send_close.cpp)
  target_link_libraries(sdl_send_close PRIVATE X11::X11)
  add_test(NAME sdl_e2e_close_window
    COMMAND bash ${sdl_e2e_dir}/e2e_close.sh $<TARGET_FILE:orbit-music> window
            $<TARGET_FILE:sdl_send_close>)
  list(APPEND sdl_e2e_tests sdl_e2e_close_window)
endif()
set_tests_properties(${sdl_e2e_tests} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)

# The tone device reporting to the live MIDI output, where that is built.
if(TARGET orbit_live_midi)
  target_sources(sdl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sdl/test_live_midi_device.cpp)
  target_link_libraries(sdl_tests PRIVATE orbit_live_midi)
endif()
