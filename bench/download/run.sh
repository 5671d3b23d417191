#!/usr/bin/env bash
# Download benchmark: DownloadFile against the curl command on loopback.
#   bench/download/run.sh [size in MiB, default 1024] [work folder] [sha256]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target download_bench >/dev/null
exec build/bin/download_bench "$@"
