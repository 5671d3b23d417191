#!/bin/sh
# Runs a windowed program (tests, the headless demo) on a display of its own:
# a fresh Xvfb server (black root window, 1280 x 1024) with openbox as the
# window manager, both gone before this script ends.
#
# Xvfb picks the display number itself (-displayfd): xvfb-run -a picks one by
# looking for lock files, and a server that is still going away has already
# removed its lock while it holds its socket, so a parallel run could connect
# to the dying server of another. Waiting for the server to end keeps this
# run's number from being taken the same way.
dir=$(mktemp -d "${TMPDIR:-/tmp}/varkoth-x.XXXXXX") || exit 1
xvfb=
wm=
stop() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  wm=
  xvfb=
  rm -rf "$dir"
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM HUP

# The server accepts every cookie in its file whatever display it names;
# clients look theirs up by display, added below once the number is known.
cookie=$(mcookie)
: >"$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -auth "$dir/auth" \
  3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
number=
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "run_windowed.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  stop
  exit 1
fi
export DISPLAY=":$number" XAUTHORITY="$dir/auth"
xauth -q add "$DISPLAY" . "$cookie"

# openbox is started again if it ends before it manages the screen.
managed() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
starts=0
tries=0
until managed; do
  if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
    if [ "$starts" -ge 3 ]; then
      break
    fi
    starts=$((starts + 1))
    openbox --sm-disable >>"$dir/openbox.log" 2>&1 &
    wm=$!
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    break
  fi
  sleep 0.1
done
if ! managed; then
  echo "run_windowed.sh: openbox did not come up on $DISPLAY ($starts starts):" >&2
  cat "$dir/openbox.log" >&2
fi

"$@"
status=$?
stop
exit $status
