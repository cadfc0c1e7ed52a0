# Rendering speed of the square-wave synthesiser.
add_executable(synth_bench ${CMAKE_CURRENT_LIST_DIR}/synth_bench.cpp)
target_link_libraries(synth_bench PRIVATE orbit_core benchmark::benchmark)
