# Run by CPack on the staged files before it builds the Debian package:
# Debian keeps the programs of games in /usr/games (Policy 11.11), while a
# plain `cmake --install` keeps bin/. The launcher still finds its pictures
# from there: /usr/games/../share/varkoth is /usr/share/varkoth.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/varkoth-launcher")
  message(FATAL_ERROR "games_layout.cmake: no staged ${root}/bin/varkoth-launcher")
endif()
file(MAKE_DIRECTORY "${root}/games")
file(RENAME "${root}/bin/varkoth-launcher" "${root}/games/varkoth-launcher")
file(GLOB left "${root}/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/bin")
endif()

# The desktop entry names the program where the package puts it.
include("${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake")
set(entry "${root}/share/applications/varkoth-launcher.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "games_layout.cmake: no staged ${entry}")
endif()
varkoth_desktop_entry("${CPACK_VARKOTH_DESKTOP_TEMPLATE}" "${entry}"
                      "${CPACK_PACKAGING_INSTALL_PREFIX}/games/varkoth-launcher")
