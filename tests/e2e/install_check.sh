#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the launcher, its pictures, the
# desktop entry, the icons, the AppStream metainfo and the manual page land
# where a Linux desktop finds them, the desktop entry and metainfo are
# valid, and the desktop lists the entry whatever its PATH.
set -euo pipefail
build=$1
here=$(dirname "$0")
. "$here/desktop_tree.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
check_desktop_tree "$prefix" bin "$prefix" "$build"

# GLib (as every desktop's menu) lists the entry with a PATH that lacks the
# prefix's bin/, and reads the program from it, also from a prefix whose
# path the Exec key must quote.
listed() {  # ENTRY PROGRAM
  env PATH=/usr/bin:/bin /usr/bin/python3 -c '
import sys
from gi.repository import Gio, GLib
try:
    entry = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
except TypeError:  # the constructor returned NULL: GLib hides the entry
    sys.exit(1)
sys.exit(0 if GLib.shell_parse_argv(entry.get_commandline())[1][0] == sys.argv[2] else 1)' "$1" "$2" ||
    { echo "the desktop entry $1 is not listed with PATH=/usr/bin:/bin, or names another program"; failed=1; }
}
listed "$prefix/share/applications/varkoth-launcher.desktop" "$prefix/bin/varkoth-launcher"
odd="$prefix/the \"games\" here"
cmake --install "$build" --prefix "$odd" >/dev/null
listed "$odd/share/applications/varkoth-launcher.desktop" "$odd/bin/varkoth-launcher"
report install
