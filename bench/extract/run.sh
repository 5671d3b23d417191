#!/usr/bin/env bash
# Package benchmark: ExtractPackage against 7zz x, FileMd5 against md5sum,
# CopyFolder against cp -a.
#   bench/extract/run.sh [package size in MiB, default 512] [work folder] [7zz level]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target extract_bench >/dev/null
exec build/bin/extract_bench "$@"
