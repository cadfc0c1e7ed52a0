add_executable(main_tests
  ${CMAKE_CURRENT_LIST_DIR}/main/test_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main/test_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main/test_handle_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main/test_end_to_end.cpp)
target_link_libraries(main_tests PRIVATE orbit_core orbit_headless GTest::gtest_main)
target_include_directories(main_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(main_tests DISCOVERY_TIMEOUT 60)

add_test(NAME cli_headless COMMAND ${CMAKE_CURRENT_LIST_DIR}/main/cli_test.sh $<TARGET_FILE:orbit-music>)

# Every output of a set of headless runs, pinned byte for byte.
add_test(NAME golden_outputs COMMAND ${PROJECT_SOURCE_DIR}/tests/golden/run_golden.sh --check $<TARGET_FILE:orbit-music>)
