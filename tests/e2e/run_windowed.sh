#!/usr/bin/env bash
# Runs a command on a fresh X server (Xvfb, big enough for the launcher's
# 1100 x 670 window) with the openbox window manager, which gives windows the
# focus and activation a desktop gives them.
set -euo pipefail
if [ -z "${VARKOTH_WINDOWED_INNER:-}" ]; then
  export VARKOTH_WINDOWED_INNER=1
  # -a takes the first free display from a random start, so parallel runs
  # rarely race for the same one.
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
