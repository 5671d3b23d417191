#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets of fuzz/ in a configuration of their
# own (clang with the address and undefined-behaviour sanitizers; the
# ordinary build never needs clang) and runs each for SECONDS (default 60) on
# its seed corpus, fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [--build-dir DIR] [--build-only | --no-build] [SECONDS] [TARGET...]
#
# Inputs a run finds go to a scratch folder, never into the committed corpus.
# A crash leaves its input in DIR/artifacts/<target>-crash-*: once the fault
# is mended, add that file to fuzz/corpus/<target>/ so that every later run
# tries it first. Needs clang and libclang-rt-14-dev (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz-build
mode=all
seconds=60
targets=()
while (($#)); do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --build-only) mode=build; shift ;;
    --no-build) mode=run; shift ;;
    [0-9]*) seconds=$1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ "$mode" != run ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Another clone or worktree of the project reuses the cached objects.
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
  fi
  cmake -S . -B "$build" -DVARKOTH_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target fuzz_targets
fi
[ "$mode" = build ] && exit 0

if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cc; do
    targets+=("$(basename "$source" .cc)")
  done
fi
mkdir -p "$build/artifacts"
passed=0
failed=0
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "== $target, ${seconds}s"
  if "$build/bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    "$scratch" "fuzz/corpus/$target" 2>"$build/artifacts/$target.log"; then
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/artifacts/$target.log" || true
  else
    failed=$((failed + 1))
    tail -n 60 "$build/artifacts/$target.log"
    echo "$target FAILED (whole log: $build/artifacts/$target.log)"
  fi
  rm -rf "$scratch"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
