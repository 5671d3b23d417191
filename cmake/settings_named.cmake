# Every environment variable the launcher reads is documented: named in the
# manual page's ENVIRONMENT section and, in backquotes, in the operator's
# guide's "Deployment settings".
#
#   cmake -DSOURCE_DIR=<src> -DMAN_PAGE=<page.6> -DGUIDE=<operator-guide.md>
#         -P settings_named.cmake
#
# The names come from the sources themselves, so a new setting cannot slip
# past: every quoted VARKOTH_ name, and every name handed to an environment
# lookup (std::getenv, an injected getenv, the settings' own pick, cache
# clearing's Variable(getenv, ...)) or to setenv. Fails naming each variable
# a document lacks.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR MAN_PAGE GUIDE)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "settings_named: ${var} must name an existing file or folder")
  endif()
endforeach()

set(word "[A-Za-z_][A-Za-z0-9_]*")
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.h")
set(variables)
foreach(source ${sources})
  file(READ "${source}" text)
  string(REGEX MATCHALL "\"VARKOTH_[A-Z0-9_]+\"" quoted "${text}")
  string(REGEX MATCHALL "(getenv|setenv|pick|Variable)\\((getenv, *)?\"${word}\"" looked "${text}")
  foreach(hit ${quoted} ${looked})
    string(REGEX MATCH "\"(${word})\"" _ "${hit}")
    list(APPEND variables "${CMAKE_MATCH_1}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES variables)
list(SORT variables)
set(settings ${variables})
list(FILTER settings INCLUDE REGEX "^VARKOTH_")
if(NOT settings)
  message(FATAL_ERROR "settings_named: no VARKOTH_ setting found below ${SOURCE_DIR}")
endif()

# The part of text from the line that starts with head up to the next line
# that starts with next (or the end).
function(section text head next out)
  string(FIND "${text}" "${head}" start)
  if(start EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(LENGTH "${head}" skip)
  string(SUBSTRING "${rest}" ${skip} -1 body)
  string(FIND "${body}" "${next}" end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${body}" 0 ${end} body)
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

file(READ "${MAN_PAGE}" page)
section("${page}" "\n.SH ENVIRONMENT" "\n.SH " environment)
file(READ "${GUIDE}" guide)
section("${guide}" "\n## Deployment settings" "\n## " deployment)
if(environment STREQUAL "")
  message(FATAL_ERROR "settings_named: ${MAN_PAGE} has no ENVIRONMENT section")
endif()
if(deployment STREQUAL "")
  message(FATAL_ERROR "settings_named: ${GUIDE} has no \"Deployment settings\" section")
endif()

set(missing 0)
foreach(variable ${variables})
  if(NOT environment MATCHES "(^|[^A-Za-z0-9_])${variable}([^A-Za-z0-9_]|$)")
    message(SEND_ERROR "settings_named: the manual page's ENVIRONMENT does not name ${variable}")
    math(EXPR missing "${missing} + 1")
  endif()
  if(NOT deployment MATCHES "`${variable}`")
    message(SEND_ERROR "settings_named: the operator's guide's Deployment settings do not name ${variable}")
    math(EXPR missing "${missing} + 1")
  endif()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "settings_named: ${missing} setting(s) undocumented")
endif()
list(LENGTH variables count)
message(STATUS "settings_named: ${count} variables named in both: ${variables}")
