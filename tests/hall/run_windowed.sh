#!/bin/sh
# Runs a windowed test program on a fresh virtual display, with openbox as the
# window manager (the program waits until the manager is up).
set -eu
exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' windowed "$@"
