# Tests of the orbit loops: the maps' arithmetic, the bare loops and the loop
# protocol on a headless System.
add_executable(maps_tests
  ${CMAKE_CURRENT_LIST_DIR}/maps/test_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maps/test_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maps/test_orbit_loops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maps/test_bare_plots.cpp)
target_link_libraries(maps_tests PRIVATE orbit_core orbit_bare_loops orbit_headless GTest::gtest_main)
gtest_discover_tests(maps_tests DISCOVERY_TIMEOUT 60)
