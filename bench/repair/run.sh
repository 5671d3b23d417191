#!/usr/bin/env bash
# Installation check benchmark: the size check of every listed file and the
# full verify (SHA-256 of every file) against sha256sum over the same files.
#   bench/repair/run.sh [files, default 10000] [MiB in all, default 2048] [work folder] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target repair_bench >/dev/null
exec build/bin/repair_bench "$@"
