# The WebAssembly build (emscripten). Included from the top-level file when
# the emscripten toolchain is in use; nothing here touches the native build.
#
# The header-only libraries come from the host's Debian packages; only their
# headers are put on the include path, through a folder of links, so that no
# host system header ever reaches the WebAssembly compiler.
set(ORBIT_WEB_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ORBIT_WEB_HOST_HEADERS})
foreach(link IN ITEMS CLI stb_image_write.h)
  if(link STREQUAL "CLI")
    set(host /usr/include/CLI)
  else()
    set(host /usr/include/stb/${link})
  endif()
  if(NOT EXISTS ${host})
    message(FATAL_ERROR "${host} is missing: scripts/deps.sh installs libcli11-dev and libstb-dev")
  endif()
  file(CREATE_LINK ${host} ${ORBIT_WEB_HOST_HEADERS}/${link} SYMBOLIC)
endforeach()

# CLI11 for the command line.
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORBIT_WEB_HOST_HEADERS})

# The PNG writer: the native build links Debian's libstb; here it is compiled in.
set(orbit_stb_source ${PROJECT_BINARY_DIR}/generated/stb_image_write.cpp)
file(WRITE ${orbit_stb_source}.new
  "// The PNG writer's implementation, for the WebAssembly build.\n"
  "#define STB_IMAGE_WRITE_IMPLEMENTATION\n"
  "#include <stb_image_write.h>\n")
file(COPY_FILE ${orbit_stb_source}.new ${orbit_stb_source} ONLY_IF_DIFFERENT)
add_library(orbit_stb STATIC ${orbit_stb_source})
target_include_directories(orbit_stb PUBLIC ${ORBIT_WEB_HOST_HEADERS})
target_compile_options(orbit_stb PRIVATE -w)
add_library(PkgConfig::STB ALIAS orbit_stb)

# Each library compiled as one unit: emscripten's compiler driver costs a
# third of a second a file, and the C++ library's headers are read once a
# library rather than once a file (the build 106 s of compiler time, now
# 77 s). The objects' code is what the compiler makes of the same functions.
set(CMAKE_UNITY_BUILD ON)

# Every object of the node program catches the exceptions that end a run.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# orbit_node_program(TARGET): a program that runs under node with the host's
# files (font_convert at build time, orbit-music for the golden runs); node
# compiles the module as it loads it. These are never shipped: linked at -O2,
# whose pass over the whole module takes half the time of -O3's (the program
# 19 s, now 9 s) and leaves it no larger; the code is the same objects, and
# the page's program keeps -O3.
function(orbit_node_program target)
  target_link_options(${target} PRIVATE -O2 -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
    -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
endfunction()

# orbit_page_program(TARGET): the web page's program. The page calls its
# functions (EMSCRIPTEN_KEEPALIVE, no main); the run suspends through
# Asyncify wherever the program waits, so the page's own thread goes on.
function(orbit_page_program target)
  target_link_options(${target} PRIVATE --no-entry -sENVIRONMENT=web -sMODULARIZE=1
    -sEXPORT_NAME=OrbitMusic -sALLOW_MEMORY_GROWTH=1 -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
    "-sEXPORTED_RUNTIME_METHODS=[ccall,UTF8ToString,stringToUTF8,lengthBytesUTF8]"
    "-sEXPORTED_FUNCTIONS=[_malloc,_free]")
endfunction()
