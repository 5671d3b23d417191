#!/usr/bin/env bash
# Writes the delta fuzz target's seeds (fuzz/corpus/delta_fuzz/): delta
# packages made by varkoth-mkpackage against the base files the target lays
# out (fuzz/delta_fuzz.cc makes the same bytes), each with other changes.
#   fuzz/make_delta_seeds.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/bin/varkoth-mkpackage
corpus=fuzz/corpus/delta_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$corpus"

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def binary():
    state, out = 12345, bytearray()
    for _ in range(96 * 1024):
        state = (state * 1103515245 + 12345) & 0xffffffff
        out.append(state >> 24)
    return bytes(out)
def table():
    return "".join(f"{r},item{r * 7 % 113},{r * r % 9973}\n" for r in range(2000)).encode()
def put(folder, name, data):
    path = os.path.join(work, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
b, t = binary(), table()
for seed in ("edits", "new", "frames"):
    put(f"{seed}/base", "ZVRM.exe", b"game")
    put(f"{seed}/base", "Data/level.assets", b)
    put(f"{seed}/base", "table.csv", t)
    put(f"{seed}/next", "ZVRM.exe", b"game")
put("edits/next", "Data/level.assets", b[:5000] + b"inserted" + b[5000:60000] + b[61000:])
put("edits/next", "table.csv", t.replace(b"17,item", b"17,ITEM"))
put("new/next", "Data/level.assets", b)
put("new/next", "table.csv", t)
put("new/next", "Data/added.txt", b"a file the base lacks\n" * 40)
put("new/next", "empty", b"")
put("frames/next", "Data/level.assets", b"head" + b[::-1][:2000] + b[:70000])
put("frames/next", "table.csv", t)
PY
for seed in edits new frames; do
  "$tool" --game "$work/$seed/next" --previous "$work/$seed/base" --version 1.0.2 \
    --out "$work/$seed/site" --delta --delta-level 3 --delta-frame 16384 >/dev/null
  cp "$work/$seed/site/version/1.0.2/ZVRM_d.vkd" "$corpus/$seed.vkd"
done
ls -l "$corpus"
