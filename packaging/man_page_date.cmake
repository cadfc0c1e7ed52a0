# Dates the man page PAGE by its day, DATE ("December 25, 2026"): help2man
# writes only the month and the year, a date that man page checkers (mandoc
# -Tlint) cannot read.
# usage: cmake -DPAGE=orbit-music.1 -DDATE="December 25, 2026" -P man_page_date.cmake
file(READ "${PAGE}" page)
string(REGEX MATCH "\n\\.TH [^\n]*" heading "${page}")
if(NOT heading MATCHES "^\n\\.TH [^ ]+ \"[^\"]*\" \"[^\"]*\"")
  message(FATAL_ERROR "${PAGE}: no .TH line with a date to replace")
endif()
string(REGEX REPLACE "^(\n\\.TH [^ ]+ \"[^\"]*\" )\"[^\"]*\"" "\\1\"${DATE}\"" dated "${heading}")
string(REPLACE "${heading}" "${dated}" page "${page}")
file(WRITE "${PAGE}" "${page}")
