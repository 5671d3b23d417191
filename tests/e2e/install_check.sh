#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the launcher, its pictures, the
# desktop entry, the icons, the AppStream metainfo and the manual page land
# where a Linux desktop finds them, and the desktop entry and metainfo are
# valid.
set -euo pipefail
build=$1
here=$(dirname "$0")
. "$here/desktop_tree.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
check_desktop_tree "$prefix" bin
report install
