# Build step: decompresses the gzip-packed console font for font_convert.
#   cmake -DGZIP=<gzip> -DIN=<font.psf.gz> -DOUT=<font.psf> -P font_gunzip.cmake
execute_process(COMMAND ${GZIP} -dc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "cannot decompress the console font ${IN}: ${result}")
endif()
