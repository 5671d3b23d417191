#!/usr/bin/env bash
# What the launcher's syncs cost on the road: the road bench (one round a
# turn) run with the syncs and, in the next turn, without them (eatmydata
# makes fsync, fdatasync and syncfs return at once), who goes first turning
# from pair to pair; prints each turn and the medians of the launcher's road
# with and without the syncs, and their ratio.
#   bench/road/sync_cost.sh [--sizes 200] [--levels 1] [--pairs 5] [--rate MIB]
# The package is made on the first turn when build/bench-road/cache lacks it.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes=200 levels=1 pairs=5 rate=()
while (($#)); do
    case "$1" in
        --sizes) sizes="$2"; shift 2 ;;
        --levels) levels="$2"; shift 2 ;;
        --pairs) pairs="$2"; shift 2 ;;
        --rate) rate=(--rate "$2"); shift 2 ;;
        *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
command -v eatmydata >/dev/null || { echo "needs eatmydata (apt-get install eatmydata)" >&2; exit 1; }
command -v nginx >/dev/null || { echo "needs nginx (apt-get install nginx-light)" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target road_bench >/dev/null
build/bin/road_bench --sizes "$sizes" --levels "$levels" --rounds 0 >/dev/null

# One turn: the launcher's and the tools' seconds per package, "name seconds" lines.
turn() {
    local prefix=()
    [ "$1" = unsynced ] && prefix=(eatmydata)
    "${prefix[@]}" build/bin/road_bench --sizes "$sizes" --levels "$levels" --rounds 1 "${rate[@]}" |
        awk -v who="$1" '$1 == "round" && $4 == "launcher" { print who, $3, $5 }'
}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((pair = 0; pair < pairs; pair++)); do
    if ((pair % 2 == 0)); then order=(synced unsynced); else order=(unsynced synced); fi
    for who in "${order[@]}"; do
        turn "$who" | tee -a "$results"
    done
done
awk '{ t[$2 " " $1] = t[$2 " " $1] " " $3; names[$2] = 1 }
     function sort(list, v,   n, i, j, x) {
         n = split(list, v, " ")
         for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j > 0 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
         return n
     }
     function median(list,   v, n) {
         n = sort(list, v)
         return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
     }
     END { for (p in names) {
               n = split(t[p " synced"], s, " "); split(t[p " unsynced"], u, " ")
               ratios = ""
               for (i = 1; i <= n; i++) ratios = ratios " " s[i] / u[i]
               sort(ratios, r)
               printf "%s: launcher with syncs %.2f s, without %.2f s (medians of %d pairs): " \
                      "%+.1f %%; pairs %+.1f %% to %+.1f %%\n", p, median(t[p " synced"]),
                      median(t[p " unsynced"]), n,
                      (median(t[p " synced"]) / median(t[p " unsynced"]) - 1) * 100,
                      (r[1] - 1) * 100, (r[n] - 1) * 100 } }' "$results"
