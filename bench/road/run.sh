#!/usr/bin/env bash
# The whole road: an update run from the start step to the game's start against
# curl, 7zz x and cp -a in sequence, on loopback.
#   bench/road/run.sh [package size in MiB, default 1024] [work folder] [7z level, default 0]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target road_bench >/dev/null
exec build/bin/road_bench "$@"
