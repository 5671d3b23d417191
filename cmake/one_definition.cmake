# One definition of each type: no two files define a type of the same name in
# the same namespace. Two such definitions compile and link without a word
# (the linker keeps one copy of each inline member and destructor for both),
# so the check reads the sources instead. Run as a script:
#
#   cmake -DSOURCE_DIRS=<dir>[;<dir>...] -P one_definition.cmake
#
# Every name defined twice is listed with both places and the script fails.
# All the folders are one table: the libraries link into every test, tool and
# bench, so a name is kept unique across them all.
#
# It reads the text as clang-format leaves it: a namespace opens on a line of
# its own ("namespace varkoth {") and closes with "}  // namespace", and a type
# at namespace scope starts at the beginning of its line. Types in an
# anonymous namespace are each file's own and are left out, as are forward
# declarations and members (indented).

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIRS)
  message(FATAL_ERROR "one_definition: SOURCE_DIRS must name the folders to read")
endif()

set(files "")
foreach(dir IN LISTS SOURCE_DIRS)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "one_definition: ${dir} is not a folder")
  endif()
  file(GLOB_RECURSE found "${dir}/*.h" "${dir}/*.cc")
  list(APPEND files ${found})
endforeach()
list(SORT files)

set(name_re "[A-Za-z_][A-Za-z0-9_]*")
set(open_re "^namespace[ \t]*(${name_re}(::${name_re})*)?[ \t]*{")
set(close_re "^}[ \t]*//[ \t]*namespace")
# A keyword, the name, then the end of the line, a base list or the body; a
# qualified name (Outer::Impl) or a specialisation (hash<X>) is no new name.
set(type_re
    "^(template[ \t]*<.*>[ \t]*)?(struct|class|union|enum[ \t]+class|enum[ \t]+struct|enum)[ \t]+(${name_re})([ \t]+final)?[ \t]*(:[^:]|:$|{|$)")

set(names "")
set(doubles 0)
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^(namespace|}|template|struct|class|union|enum)")
  set(stack "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${open_re}")
      if(CMAKE_MATCH_1 STREQUAL "")
        list(APPEND stack "(anonymous)")
      else()
        list(APPEND stack "${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "${close_re}")
      if(stack)
        list(POP_BACK stack)
      endif()
    elseif(line MATCHES "${type_re}")
      set(type "${CMAKE_MATCH_3}")
      if("(anonymous)" IN_LIST stack OR (line MATCHES ";[ \t]*$" AND NOT line MATCHES "{"))
        continue()
      endif()
      list(JOIN stack "::" space)
      string(REPLACE "::" "." key "${space}.${type}")
      if(DEFINED "where_${key}")
        if(NOT "${where_${key}}" STREQUAL "${file}")
          message(SEND_ERROR "one_definition: ${space}::${type} is defined in ${where_${key}}"
                             " and again in ${file}")
          math(EXPR doubles "${doubles} + 1")
        endif()
      else()
        set("where_${key}" "${file}")
      endif()
    endif()
  endforeach()
endforeach()

if(doubles GREATER 0)
  message(FATAL_ERROR "one_definition: ${doubles} type name(s) defined twice")
endif()
