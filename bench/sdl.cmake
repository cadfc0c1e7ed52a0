# The SDL backend: the played timeline on SDL's disk driver, the per-point key
# poll, presenting a changed screen and drawing in the window against drawing
# headless. Needs a display: run under xvfb-run (bench/window_bench.sh does).
if(TARGET orbit_sdl)
  add_executable(sdl_bench ${CMAKE_CURRENT_LIST_DIR}/sdl_bench.cpp)
  target_link_libraries(sdl_bench PRIVATE orbit_sdl orbit_headless benchmark::benchmark)
  target_include_directories(sdl_bench PRIVATE ${PROJECT_SOURCE_DIR})
  # The window benchmark's watcher of the first picture; Xlib comes with SDL's
  # own dependencies.
  find_package(X11)
  if(X11_FOUND)
    add_executable(window_probe ${CMAKE_CURRENT_LIST_DIR}/window_probe.cpp)
    target_link_libraries(window_probe PRIVATE X11::X11)
  endif()
endif()
