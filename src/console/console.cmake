# The console: screen, text with its generated font, number formats, keyboard,
# clock and random source.
target_sources(orbit_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font.cpp)

# The character set comes from Debian's console font, converted at build time.
set(ORBIT_CONSOLE_FONT /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH
    "gzip-packed PSF1 8x16 font with a unicode table, glyphs in code page 437 order")
if(NOT EXISTS "${ORBIT_CONSOLE_FONT}")
  message(FATAL_ERROR
    "The console font ${ORBIT_CONSOLE_FONT} is missing. Install the Debian package "
    "console-data (sudo apt-get install console-data), or set ORBIT_CONSOLE_FONT to "
    "another gzip-packed PSF1 8x16 font laid out as code page 437.")
endif()
find_program(ORBIT_GZIP gzip REQUIRED)

add_executable(font_convert ${CMAKE_CURRENT_LIST_DIR}/font_convert.cpp)

set(orbit_font_psf ${CMAKE_CURRENT_BINARY_DIR}/console_font.psf)
set(orbit_font_source ${CMAKE_CURRENT_BINARY_DIR}/font_glyphs.cpp)
add_custom_command(
  OUTPUT ${orbit_font_source}
  COMMAND ${CMAKE_COMMAND} -DGZIP=${ORBIT_GZIP} -DIN=${ORBIT_CONSOLE_FONT} -DOUT=${orbit_font_psf}
          -P ${CMAKE_CURRENT_LIST_DIR}/font_gunzip.cmake
  COMMAND font_convert ${orbit_font_psf} ${orbit_font_source}
  DEPENDS font_convert ${ORBIT_CONSOLE_FONT} ${CMAKE_CURRENT_LIST_DIR}/font_gunzip.cmake
  COMMENT "Converting the console font ${ORBIT_CONSOLE_FONT}"
  VERBATIM)

# An object library in this directory, so that the generating rule belongs to
# a target of the same directory; its objects go into orbit_core.
add_library(orbit_font OBJECT ${orbit_font_source})
target_include_directories(orbit_font PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_sources(orbit_core PRIVATE $<TARGET_OBJECTS:orbit_font>)
