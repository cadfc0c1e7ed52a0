# Tests of the console: number formats, graphics, text, font, random source,
# clock and keyboard.
add_executable(console_tests
  ${CMAKE_CURRENT_LIST_DIR}/console/number_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console/graphics_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console/text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console/services_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console/x87_math_test.cpp)
target_link_libraries(console_tests PRIVATE orbit_core orbit_headless GTest::gtest_main)
target_include_directories(console_tests PRIVATE ${PROJECT_SOURCE_DIR})
gtest_discover_tests(console_tests DISCOVERY_TIMEOUT 60)
