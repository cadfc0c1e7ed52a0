pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
target_sources(orbit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recorders.cpp)
target_link_libraries(orbit_core PUBLIC PkgConfig::SNDFILE PkgConfig::STB)
