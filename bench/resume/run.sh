#!/usr/bin/env bash
# Continued download benchmark: a 7z package served by nginx is cut at 60 %
# and continued by the launcher, against curl -C - fetching the same rest.
#   bench/resume/run.sh [package size in MiB, default 1024] [work folder] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target resume_bench >/dev/null
exec build/bin/resume_bench "$@"
