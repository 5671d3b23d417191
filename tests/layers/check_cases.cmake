# What the checks' case files share: case NAME EXPECT FILE CONTENT ... writes
# each FILE below WORK/NAME with its CONTENT, runs the check CHECK with the one
# argument CHECK_ARGUMENT (in which <root> stands for WORK/NAME), removes what
# it wrote and expects EXPECT: "pass", or the text the failure must show. A
# CONTENT holds "~" for each ";", which would split the list of arguments.
cmake_minimum_required(VERSION 3.25)

function(case name expect)
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args path content)
    string(REPLACE "~" "\;" content "${content}")
    file(WRITE "${root}/${path}" "${content}\n")
  endwhile()
  string(REPLACE "<root>" "${root}" argument "${CHECK_ARGUMENT}")
  execute_process(COMMAND ${CMAKE_COMMAND} "${argument}" -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${root}")
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  if(expect STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: refused a tree that keeps the rule:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: passed a tree that breaks the rule")
  elseif(NOT flat MATCHES "${expect}")
    message(SEND_ERROR "${name}: failed without naming \"${expect}\":\n${out}")
  endif()
endfunction()
