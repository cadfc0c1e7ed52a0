add_executable(main_tests
  ${CMAKE_CURRENT_LIST_DIR}/main/test_startup.cpp)
target_link_libraries(main_tests PRIVATE orbit_core orbit_headless GTest::gtest_main)
gtest_discover_tests(main_tests DISCOVERY_TIMEOUT 60)
