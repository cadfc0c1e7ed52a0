# Tests of the helpers shared by the backends: the live MIDI output's ring,
# timetable and sender on a recording port; opening it where no MIDI system
# can be reached (a program of its own, so that the environment it sets comes
# before the MIDI libraries are first used); and, through JACK's dummy driver,
# notes that really go out and arrive (skipped where jackd is missing).
if(TARGET orbit_live_midi)
  add_executable(live_midi_tests ${CMAKE_CURRENT_LIST_DIR}/platform/test_live_midi.cpp)
  target_link_libraries(live_midi_tests PRIVATE orbit_live_midi orbit_core GTest::gtest_main)
  target_include_directories(live_midi_tests PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(live_midi_tests DISCOVERY_TIMEOUT 60)

  add_executable(live_midi_unreachable_tests
    ${CMAKE_CURRENT_LIST_DIR}/platform/test_live_midi_unreachable.cpp)
  target_link_libraries(live_midi_unreachable_tests PRIVATE orbit_live_midi GTest::gtest_main)
  target_include_directories(live_midi_unreachable_tests PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(live_midi_unreachable_tests DISCOVERY_TIMEOUT 60)
endif()

if(TARGET orbit_live_midi)
  # Plays a note log on the live MIDI output; also for comparing a receiver
  # with the program's own note log by hand.
  add_executable(live_midi_send ${CMAKE_CURRENT_LIST_DIR}/platform/live_midi_send.cpp)
  target_link_libraries(live_midi_send PRIVATE orbit_live_midi)
  target_include_directories(live_midi_send PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME live_midi_jack_e2e
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/platform/live_midi_jack_e2e.sh
            $<TARGET_FILE:live_midi_send>)
  set_tests_properties(live_midi_jack_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()
