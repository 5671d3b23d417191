#!/bin/sh
# Runs a windowed program (tests, the headless demo) on a display of its own:
# a fresh Xvfb server (black root window, 1280 x 1024) with openbox as the
# window manager.
if [ -z "$VARKOTH_WINDOWED_INNER" ]; then
  # A start number per process keeps parallel runs from racing for a display.
  exec env VARKOTH_WINDOWED_INNER=1 xvfb-run -a -n $((100 + $$ % 800)) \
    -s "-screen 0 1280x1024x24 -br -nolisten tcp" "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    echo "run_windowed.sh: openbox did not come up on $DISPLAY" >&2
    break
  fi
  sleep 0.1
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
