# The floors of src/ and the one rule between them: a file includes headers of
# its own folder and of the folders its folder rests on, never of a folder
# above it or beside it. Run as a script:
#
#   cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P include_floors.cmake
#
# Every include that breaks the rule is listed and the script fails; a folder
# that has no floor yet fails too, so a new folder is placed on purpose.
# STAMP is touched on success (the build's check depends on it).

cmake_minimum_required(VERSION 3.25)

# Each folder and the folders it may include, top floor first. The launcher
# composes everything at the top; lower floors reach upward only through
# interfaces they own (window/window_events.h, core/hall_channel.h).
set(floors
  "app: webbridge update/run update/repair update/road update/placement update/install update/sources session net archive game identity hall window backends/gtk backends/linux backends/x11 core platform"
  "backends/gtk: window core platform"
  "backends/linux: platform"
  "backends/x11: platform"
  "unpacker: archive core platform"
  "webbridge: update/run update/repair update/road update/placement update/install update/sources session net archive game identity hall core platform"
  # The update floor's rooms, top first: the run; the repair of broken
  # files; the road's stages; the placements; the installation's folders,
  # files and records; where packages come from and what vouches for them.
  "update/run: update/repair update/road update/placement update/install update/sources session net archive game core platform"
  "update/repair: update/road update/placement update/install update/sources session net archive game core platform"
  "update/road: update/placement update/install update/sources session net archive game core platform"
  "update/placement: update/install update/sources session net archive game core platform"
  "update/install: update/sources session net archive game core platform"
  "update/sources: session net archive game core platform"
  "session: net core platform"
  "net: core platform"
  "archive: core platform"
  "game: core platform"
  "identity: core platform"
  "hall: core platform"
  "window: core platform"
  "core: platform"
  "platform:")
if(DEFINED EXTRA_FLOORS)
  list(APPEND floors ${EXTRA_FLOORS})
endif()

if(NOT DEFINED SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "include_floors: SOURCE_DIR must name the src folder")
endif()

set(folders "")
foreach(floor IN LISTS floors)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${floor}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" below)
  string(REPLACE " " ";" below "${below}")
  list(APPEND folders "${folder}")
  set("may_${folder}" ${below})
endforeach()

# The folder a path below src/ belongs to: the longest known folder it lies
# in (platform/gtk before platform). Empty when none.
function(owning_folder path out)
  set(best "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" len)
    string(LENGTH "${best}" bestLen)
    if(path MATCHES "^${folder}/" AND len GREATER bestLen)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Arrows must point one way: the allowed includes have no cycle.
set(left ${folders})
while(left)
  set(placed "")
  foreach(folder IN LISTS left)
    set(free TRUE)
    foreach(target IN LISTS "may_${folder}")
      if(target IN_LIST left)
        set(free FALSE)
      endif()
    endforeach()
    if(free)
      list(APPEND placed "${folder}")
    endif()
  endforeach()
  if(NOT placed)
    message(FATAL_ERROR "include_floors: the floors include each other: ${left}")
  endif()
  list(REMOVE_ITEM left ${placed})
endwhile()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc"
     "${SOURCE_DIR}/*.in")
list(SORT sources)
set(breaks 0)
foreach(file IN LISTS sources)
  owning_folder("${file}" from)
  if(from STREQUAL "")
    message(SEND_ERROR "include_floors: ${file} lies in a folder with no floor")
    math(EXPR breaks "${breaks} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    owning_folder("${header}" to)
    if(to STREQUAL from)
      continue()
    endif()
    if(to STREQUAL "" OR NOT to IN_LIST "may_${from}")
      message(SEND_ERROR "include_floors: ${file} (${from}) includes ${header}"
                         " (${to}), which is not below it")
      math(EXPR breaks "${breaks} + 1")
    endif()
  endforeach()
endforeach()

if(breaks GREATER 0)
  message(FATAL_ERROR "include_floors: ${breaks} include(s) point up or sideways")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
