#!/bin/sh
# The launcher executable's own exports, reached from inside its process: the
# attach library calls InitVVHallHelper before main, and the hall simulator
# sees the launcher connect with the initialisation text. Without a display
# the launcher then ends at once. Argument: the build's bin folder.
set -eu
bin=$1
dir=$(mktemp -d)
sim=
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

wait_for() {  # pattern file: bounded wait for a line
  i=0
  until grep -q "$1" "$2"; do
    i=$((i + 1))
    if [ "$i" -gt 400 ]; then
      echo "never saw '$1' in $2:" >&2
      cat "$2" >&2
      exit 1
    fi
    sleep 0.05
  done
}

"$bin/varkoth-hall-sim" --socket "$dir/hall.sock" --no-raise >"$dir/sim.out" </dev/null &
sim=$!
wait_for '^listening on' "$dir/sim.out"

cd "$bin"  # the message library lies beside the launcher
env -u DISPLAY -u WAYLAND_DISPLAY VARKOTH_HALL_SOCKET="$dir/hall.sock" \
  VARKOTH_HALL_INIT=attach-test VARKOTH_INSTALL_ROOTS="$dir" \
  LD_PRELOAD="$bin/varkoth-hall-attach.so" ./varkoth-launcher >"$dir/launcher.out" 2>&1 || true

wait_for '^disconnected' "$dir/sim.out"
grep -qx 'connected: attach-test' "$dir/sim.out"
grep -q 'InitVVHallHelper returned 1' "$dir/launcher.out"
grep -qx 'attach-test' "$dir/patcherinfo.log"
echo "launcher exports reached the hall simulator"
