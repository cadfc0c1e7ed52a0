# The helpers the backends share: the desktop's user folders and the files
# of PrintScreen.
add_executable(desktop_tests
  ${CMAKE_CURRENT_LIST_DIR}/platform/test_xdg_dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/test_screenshot_files.cpp)
target_link_libraries(desktop_tests PRIVATE orbit_desktop GTest::gtest_main)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 60)
