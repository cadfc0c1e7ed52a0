# tests of this subsystem: add_executable + gtest_discover_tests here
