# Small source trees, each run through the include check: the good ones
# pass, each bad one fails and names the include (or file) at fault.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/check_cases.cmake)
set(CHECK_ARGUMENT "-DSOURCE_DIR=<root>")

case(downward pass
  "app/main.cc" "#include \"webbridge/page_commands.h\"\n#include \"backends/gtk/web_page.h\""
  "webbridge/page_commands.h" "#include \"update/run/update_run.h\"\n#include \"core/launcher.h\""
  "update/run/update_run.h" "#include \"net/download.h\"\n#include \"archive/x.h\""
  "backends/gtk/web_page.h" "#include \"window/window_events.h\"\n#include <gtk/gtk.h>"
  "window/window_events.h" "#include \"core/launcher.h\""
  "core/launcher.h" "#include \"platform/platform.h\"\n#include \"sync_text.h\""
  "platform/platform.h" "#include <string>")
case(ground_includes_roof "core/launcher.h \\(core\\) includes app/main.h"
  "core/launcher.h" "#include \"app/main.h\""
  "app/main.h" "")
case(backend_includes_commands "backends/gtk/web_page.cc \\(backends/gtk\\) includes webbridge/page_commands.h"
  "backends/gtk/web_page.cc" "#include \"webbridge/page_commands.h\""
  "webbridge/page_commands.h" "")
case(sideways "net/close_routine.cc \\(net\\) includes hall/hall_message.h"
  "net/close_routine.cc" "  #  include \"hall/hall_message.h\""
  "hall/hall_message.h" "")
case(platform_includes_core "platform/clock.h \\(platform\\) includes core/launcher.h"
  "platform/clock.h" "#include \"core/launcher.h\""
  "core/launcher.h" "")
case(unknown_folder "shell/main.cc lies in a folder with no floor"
  "shell/main.cc" "#include \"core/launcher.h\""
  "core/launcher.h" "")
case(unknown_target "update/road/x.cc \\(update/road\\) includes shell/launcher.h"
  "update/road/x.cc" "#include \"shell/launcher.h\"")
# The update floor's rooms stand on each other too: a stage of the road
# reaches up to the run.
case(room_includes_room_above "update/road/fetch.cc \\(update/road\\) includes update/run/update_run.h"
  "update/road/fetch.cc" "#include \"update/run/update_run.h\""
  "update/run/update_run.h" "")
