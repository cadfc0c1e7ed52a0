# Speed of the orbit loops: the program's loops against their bare ceilings.
add_executable(maps_bench ${CMAKE_CURRENT_LIST_DIR}/maps_bench.cpp)
target_link_libraries(maps_bench PRIVATE orbit_core orbit_bare_loops orbit_headless benchmark::benchmark)
