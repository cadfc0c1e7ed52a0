# Tests of the scales and notes and of the symmetry plotter.
add_executable(music_tests
  ${CMAKE_CURRENT_LIST_DIR}/music/test_scales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music/test_play_point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music/test_plot.cpp)
target_link_libraries(music_tests PRIVATE orbit_core orbit_headless GTest::gtest_main)
gtest_discover_tests(music_tests DISCOVERY_TIMEOUT 60)
