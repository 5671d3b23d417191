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
# prefix's bin/.
env PATH=/usr/bin:/bin /usr/bin/python3 -c '
import sys
from gi.repository import Gio
sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]) else 1)' \
  "$prefix/share/applications/varkoth-launcher.desktop" ||
  { echo "the desktop entry is not listed when PATH lacks $prefix/bin"; failed=1; }
report install
