#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the launcher, its unpacker (where the
# launcher looks for it), its pictures, the desktop entry and the icon land
# where a Linux desktop finds them, and the desktop entry is valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
need() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    failed=1
  fi
}
need bin/varkoth-launcher
need libexec/varkoth/varkoth-unpack
need share/varkoth/background.png
need share/varkoth/shape.png
need share/varkoth/icon.png
need share/applications/varkoth-launcher.desktop
need share/icons/hicolor/128x128/apps/varkoth-launcher.png
for program in bin/varkoth-launcher libexec/varkoth/varkoth-unpack; do
  [ -x "$prefix/$program" ] || { echo "not executable: $program"; failed=1; }
done
entry=$prefix/share/applications/varkoth-launcher.desktop
if [ -e "$entry" ]; then
  desktop-file-validate "$entry" || failed=1
  grep -qx 'Exec=varkoth-launcher' "$entry" || { echo "Exec does not name the installed program"; failed=1; }
  grep -qx 'Icon=varkoth-launcher' "$entry" || { echo "Icon does not name the installed icon"; failed=1; }
fi
if [ "$failed" -eq 0 ]; then
  echo "install: 1 passed, 0 failed"
else
  echo "install: 0 passed, 1 failed"
fi
exit "$failed"
