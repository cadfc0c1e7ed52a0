# The music-string player, the square-wave synthesis and the recorders.
add_executable(player_tests
  ${CMAKE_CURRENT_LIST_DIR}/player/test_music_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/test_square_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/test_recorders.cpp)
target_link_libraries(player_tests PRIVATE orbit_core orbit_headless GTest::gtest_main)
gtest_discover_tests(player_tests DISCOVERY_TIMEOUT 60)
