#!/usr/bin/env bash
# The whole crash sweep: every file-system step of the four update roads (first
# full install, patch upgrade, base-version install, a start with a current
# installation) with every fault (kill, ENOSPC, EIO, a disk full from there
# on, a power cut: every file not on the disk lost but the record, or the file
# written last half written back; also after the road's end), each followed
# by a run without faults; prints each road's step count
# and the points swept (a full disk from a step on that only deletes fails
# nothing: "not reached").
#   scripts/crash_sweep.sh [workers, default 2]
# VARKOTH_CRASH_TRACE=1 also prints every step of each road.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target varkoth_crash_tests >/dev/null
status=0
VARKOTH_CRASH_WORKERS="${1:-2}" \
    build/bin/varkoth_crash_tests --gtest_filter='CrashSweep/RoadSweep.*' \
    >build/crash-sweep.log 2>&1 || status=$?
grep -E '^crash sweep|^power-cut sweep|^  +[0-9]+ ' build/crash-sweep.log || true
awk '/^crash sweep/ { steps += $4; kills += $8; errors += $11; failing += $17 }
     /^power-cut sweep/ { cuts += $6; cutsFailing += $9 }
     END { printf "all roads: %d steps, %d kill points, %d error points, %d failing; " \
                  "%d power-cut points, %d failing\n",
           steps, kills, errors, failing, cuts, cutsFailing }' build/crash-sweep.log
if [ "$status" -ne 0 ]; then
    grep -A1 '^Failed$' build/crash-sweep.log | grep -v '^Failed$\|^--$' || true
    echo "crash sweep failed; the whole output is in build/crash-sweep.log" >&2
fi
exit "$status"
