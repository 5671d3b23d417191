#!/usr/bin/env bash
# Repair benchmarks (README.md):
#   bench/repair/run.sh check [files, default 10000] [MiB in all, default 2048] [work folder] [rounds, default 5]
#     the size check of every listed file and the full verify against sha256sum;
#   bench/repair/run.sh repair [package MiB, default 1024] [work folder] [rounds, default 3]
#     one broken 1 MiB file repaired against the package fetched and installed whole.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
case "${1:-}" in
  check) shift; cmake --build build -j2 --target repair_bench >/dev/null; exec build/bin/repair_bench "$@" ;;
  repair) shift; cmake --build build -j2 --target repair_road_bench >/dev/null; exec build/bin/repair_road_bench "$@" ;;
  *) echo "usage: $0 check|repair [arguments]" >&2; exit 2 ;;
esac
