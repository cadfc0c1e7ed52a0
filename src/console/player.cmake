target_sources(orbit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/music_player.cpp)
