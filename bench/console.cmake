# Benchmarks of the console's per-point calls.
add_executable(console_bench ${CMAKE_CURRENT_LIST_DIR}/console_bench.cpp)
target_link_libraries(console_bench PRIVATE orbit_core orbit_headless benchmark::benchmark)
