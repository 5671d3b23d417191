# The settings check on the real documents with one name taken out, and on
# small source trees that read a variable no document names: each must fail
# and name the variable; the documents as they are must pass.
cmake_minimum_required(VERSION 3.25)

file(READ "${MAN_PAGE}" real_page)
file(READ "${GUIDE}" real_guide)

# case NAME EXPECT("pass" or the text the failure must show) SOURCES PAGE GUIDE
function(case name expect sources page guide)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/page.6" "${page}")
  file(WRITE "${dir}/guide.md" "${guide}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${sources} -DMAN_PAGE=${dir}/page.6
                          -DGUIDE=${dir}/guide.md -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${dir}")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  if(expect STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: refused documents that name every variable:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: passed documents that miss a variable")
  elseif(NOT flat MATCHES "${expect}")
    message(SEND_ERROR "${name}: failed without naming \"${expect}\":\n${out}")
  endif()
endfunction()

# The documents without one entry (the man page's .TP paragraph, the guide's
# table row).
string(REGEX REPLACE "\\.TP\n\\.B VARKOTH_MAX_RATE\n[^\n]*\n\\.B 0\n[^\n]*\n" "" page_without "${real_page}")
string(REGEX REPLACE "\n\\| `http_proxy` \\|[^\n]*" "" guide_without "${real_guide}")
if(page_without STREQUAL real_page OR guide_without STREQUAL real_guide)
  message(FATAL_ERROR "the cases no longer find the entries they take out")
endif()

case(documents_as_they_are pass "${SOURCE_DIR}" "${real_page}" "${real_guide}")
case(page_misses_a_setting "ENVIRONMENT does not name VARKOTH_MAX_RATE"
     "${SOURCE_DIR}" "${page_without}" "${real_guide}")
case(guide_misses_a_proxy "Deployment settings do not name http_proxy"
     "${SOURCE_DIR}" "${real_page}" "${guide_without}")
# A moved man page section heading hides every entry.
string(REPLACE ".SH ENVIRONMENT" ".SH SETTINGS" page_renamed "${real_page}")
case(page_without_section "has no ENVIRONMENT section" "${SOURCE_DIR}" "${page_renamed}" "${real_guide}")

# New reads in a small tree: a setting read through the settings' lookup, a
# desktop variable through g_getenv, one named only in a table of quoted names.
set(tree "${WORK}/tree")
file(REMOVE_RECURSE "${tree}")
file(WRITE "${tree}/core/settings.cc"
     "s.a = pick(\"VARKOTH_WEB_HOST\", \"x\");\nconst char* t = g_getenv(\"XDG_CACHE_HOME\");\n")
file(WRITE "${tree}/net/names.h" "constexpr const char* kNames[] = {\"VARKOTH_NEW_LIMIT\"};\n")
case(source_reads_more "does not name XDG_CACHE_HOME" "${tree}" "${real_page}" "${real_guide}")
case(source_names_more "does not name VARKOTH_NEW_LIMIT" "${tree}" "${real_page}" "${real_guide}")
file(WRITE "${tree}/core/settings.cc" "int nothing;\n")
file(REMOVE "${tree}/net/names.h")
case(source_reads_none "no VARKOTH_ setting found" "${tree}" "${real_page}" "${real_guide}")
file(REMOVE_RECURSE "${WORK}")
