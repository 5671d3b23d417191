#!/usr/bin/env bash
# Delta package benchmark (bench/delta/README.md): builds this tree's programs
# and those of an older commit (its files exported with git archive below the
# work folder, built with ccache), then runs delta_bench on the four pairs.
#   bench/delta/run.sh [older commit, default HEAD~40] [delta_bench options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
old=${1:-HEAD~40}
shift || true
work=${VARKOTH_BENCH_WORK:-/tmp/varkoth-bench-delta}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build -j2 >/dev/null
mkdir -p "$work"
if [ ! -d "$work/old-tree" ]; then
  mkdir -p "$work/old-tree"
  git archive "$old" | tar -x -C "$work/old-tree"
fi
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
cmake -S "$work/old-tree" -B "$work/old-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/old-build" -j2 >/dev/null
echo "programs: $(git rev-parse --short "$old") against $(git rev-parse --short HEAD)"
exec build/bin/delta_bench --work "$work" --old-bin "$work/old-build/bin" \
  --new-bin build/bin "$@"
