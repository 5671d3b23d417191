#!/usr/bin/env bash
# The launcher's demo on one machine: installs what is missing and builds
# (scripts/setup.sh), makes the demo game's packages, starts the stand-in
# operator server and runs the launcher against it twice: a first install from
# the full package (version 1.0.1), then an upgrade through the patch package
# (1.0.2). The packages are signed and the launcher knows the key: for the
# upgrade the primary address serves a tampered package, which the launcher
# refuses before unpacking and takes from the backup address instead. The
# upgrade is the delta package (a fraction of the patch package's bytes),
# which the signed list names beside the patch package. With a
# display the player signs in and picks a server; without one
# the demo runs on Xvfb with openbox, plays the player with xdotool and saves
# screenshots. Everything it writes stays below build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

if [ -z "${VARKOTH_DEMO_INNER:-}" ]; then
  scripts/setup.sh
  if [ -z "${DISPLAY:-}" ]; then
    echo "No display: running the demo on Xvfb with openbox."
    VARKOTH_DEMO_INNER=headless exec scripts/run_windowed.sh "$0" "$@"
  fi
  export VARKOTH_DEMO_INNER=display
fi
headless=0
[ "$VARKOTH_DEMO_INNER" = headless ] && headless=1

bin=$root_dir/build/bin
demo=$root_dir/build/demo
port=${VARKOTH_DEMO_PORT:-8780}
origin=http://127.0.0.1:$port
rm -rf "$demo"
mkdir -p "$demo/root" "$demo/wine" "$demo/shots"

echo "== Demo game versions and their signed packages"
"$bin/varkoth-demo-versions" --out "$demo/games" --assets-kib 8192 >/dev/null
"$bin/varkoth-mkpackage" keygen --out "$demo/keys"
"$bin/varkoth-mkpackage" --game "$demo/games/1.0.1" --version 1.0.1 --out "$demo/packages" \
  --level 1 --signing-key "$demo/keys/signing.key"
"$bin/varkoth-mkpackage" --game "$demo/games/1.0.2" --previous "$demo/games/1.0.1" \
  --version 1.0.2 --out "$demo/packages" --level 1 --signing-key "$demo/keys/signing.key" \
  --delta
manifest_key=$(cat "$demo/keys/signing.pub")

server_pid=
launcher_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    curl -fsS "$origin/reports.txt" >"$demo/reports-$1.txt" 2>/dev/null || true
    curl -fsS "$origin/reports" >"$demo/reports-$1.html" 2>/dev/null || true
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  stop_server last
}
trap cleanup EXIT

start_server() {  # version [devserver options]
  local version=$1
  shift
  rm -f "$demo/port"
  # 2 MiB/s so that the progress bar can be watched.
  "$bin/varkoth-devserver" --port "$port" --port-file "$demo/port" --packages "$demo/packages" \
    --version "$version" --rate 2048 "$@" >>"$demo/devserver.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$demo/port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "The stand-in server did not start (port $port taken? set VARKOTH_DEMO_PORT):" >&2
  cat "$demo/devserver.log" >&2
  exit 1
}

ready_count() {  # page name: how often the page has said it is shown
  curl -fsS "$origin/reports.txt" 2>/dev/null | awk -F'\t' -v q="page=$1" \
    '$4 == "/devserver/ready" && $5 == q' | wc -l
}
wait_ready() {  # page, count before
  for _ in $(seq 600); do
    [ "$(ready_count "$1")" -gt "$2" ] && return 0
    sleep 0.1
  done
  echo "The page '$1' did not come." >&2
  exit 1
}

# The page view sits at (296, 153) in the launcher's window; the pages put
# their buttons at fixed points of it (tools/devserver/page_layout.h).
click_page() {  # x y in the page
  local geometry x y
  geometry=$(xdotool search --onlyvisible --name '^Varkoth$' getwindowgeometry --shell)
  x=$(echo "$geometry" | sed -n 's/^X=//p')
  y=$(echo "$geometry" | sed -n 's/^Y=//p')
  xdotool mousemove --sync $((x + 296 + $1)) $((y + 153 + $2)) click 1
}

shot=0
screenshot() {  # name
  shot=$((shot + 1))
  import -window root "$demo/shots/$shot-$1.png"
}

starts() {  # how many starts the demo game has recorded
  if [ -f "$demo/started.txt" ]; then wc -l <"$demo/started.txt"; else echo 0; fi
}

play() {  # act name
  local dlq servers before
  dlq=$(ready_count dlq)
  before=$(starts)
  env VARKOTH_WEB_HOST="127.0.0.1:$port" VARKOTH_PLATFORM_PAGE="$origin/games/zvrm/dlq/" \
    VARKOTH_INSTALL_ROOTS="$demo/root" VARKOTH_DEMO_RECORD="$demo/started.txt" \
    VARKOTH_MANIFEST_KEY="$manifest_key" WINEPREFIX="$demo/wine" \
    "$bin/varkoth-launcher" >"$demo/launcher-$1.log" 2>&1 &
  launcher_pid=$!
  if [ "$headless" -eq 1 ]; then
    timeout 60 xdotool search --sync --onlyvisible --name '^Varkoth$' >/dev/null
    wait_ready dlq "$dlq"
    screenshot "$1-platform-page"
    servers=$(ready_count servers)
    echo "   signing in as demo"
    click_page 375 262
    wait_ready servers "$servers"
    screenshot "$1-server-list"
    echo "   picking the server Ashfall"
    click_page 195 127
    sleep 2
    screenshot "$1-progress"
  else
    echo "   In the launcher window: sign in, then pick a server."
  fi
  wait "$launcher_pid" || true
  launcher_pid=
  # The game starts on its own as the launcher ends.
  for _ in $(seq 50); do
    [ "$(starts)" -gt "$before" ] && break
    sleep 0.1
  done
  cp "$demo/root/ZVRM/ZVRM_log.txt" "$demo/journal-$1.txt" 2>/dev/null || true
  echo "   the journal's package checks:"
  grep -E 'Check sha256|Download complete|Delta package' "$demo/journal-$1.txt" 2>/dev/null |
    sed 's/^/     /' || true
  echo "   launcher ended; the game's record says:"
  tail -n 1 "$demo/started.txt" 2>/dev/null | tr '\t' '\n' | sed 's/^/     /' || echo "     (no start)"
}

echo "== First start: version 1.0.1, full package"
start_server 1.0.1
play install
stop_server install

echo "== Second start: version 1.0.2, patch package; the primary address serves it tampered"
start_server 1.0.2 --tamper 1
play upgrade
stop_server upgrade

echo
echo "Journal of the last start:  $demo/root/ZVRM/ZVRM_log.txt (each start's copy: $demo/journal-*.txt)"
echo "Installed game:             $demo/root/ZVRM/GAME (version $(cat "$demo/root/ZVRM/microversion.txt" 2>/dev/null))"
echo "Reports the server received: $demo/reports-*.html and .txt"
if [ "$headless" -eq 1 ]; then
  echo "Screenshots:                $demo/shots/"
fi
