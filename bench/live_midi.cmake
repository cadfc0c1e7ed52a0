# The live MIDI output: how late the sender hands each note to the port, and
# what reporting a tone costs the sound callback (a recording port; no MIDI
# system needed).
if(TARGET orbit_live_midi)
  add_executable(live_midi_bench ${CMAKE_CURRENT_LIST_DIR}/live_midi_bench.cpp)
  target_link_libraries(live_midi_bench PRIVATE orbit_live_midi benchmark::benchmark)
  target_include_directories(live_midi_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
