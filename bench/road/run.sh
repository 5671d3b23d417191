#!/usr/bin/env bash
# The whole road: an update run from the start step to the game's start against
# curl, 7zz x and cp -a in sequence, on packages served by nginx on loopback.
# Packages are made once and kept in build/bench-road/cache.
#   bench/road/run.sh [--sizes 200,1024] [--levels 1,5] [--rounds 3] [--cache DIR] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v nginx >/dev/null || { echo "bench/road needs nginx (apt-get install nginx-light)" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target road_bench >/dev/null
exec build/bin/road_bench "$@"
