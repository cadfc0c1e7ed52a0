# The music-string player and the square-wave synthesis of its tones.
target_sources(orbit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/music_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/square_synth.cpp)
