# The SDL backend: the played timeline on SDL's disk driver, the per-point key
# poll and presenting a changed screen. Needs a display: run under xvfb-run.
if(TARGET orbit_sdl)
  add_executable(sdl_bench ${CMAKE_CURRENT_LIST_DIR}/sdl_bench.cpp)
  target_link_libraries(sdl_bench PRIVATE orbit_sdl benchmark::benchmark)
  target_include_directories(sdl_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
