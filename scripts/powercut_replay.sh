#!/usr/bin/env bash
# The power-cut replay on a real file system: the update road's block writes
# and flushes are recorded through a FUSE file (varkoth-blockrec) that backs a
# loop device, the starting installation made on it first; then every disk a
# cut could leave (at every flush, and with each single write since the last
# flush missing) is rebuilt, mounted and checked: the version record never
# names a version whose files are not all whole in GAME/. The road is then
# started again on it, and the game must start from a whole GAME/ with a
# record that names it. Prints the figures; fails when a disk is broken.
#
#   scripts/powercut_replay.sh [--build DIR] [--fs ext4|xfs] [--roads first,patch,delta]
#                              [--limit N] [--keep]
#
# --limit caps the disks checked per road (spread evenly over the recording);
# --keep leaves the work folder. Needs root, /dev/fuse, a free loop device and
# mkfs for the file system; without them it says why and exits 77 (skipped).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build fs=ext4 roads=first,patch,delta limit=0 keep=0
while (($#)); do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --fs) fs="$2"; shift 2 ;;
        --roads) roads="$2"; shift 2 ;;
        --limit) limit="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
bin="$(cd "$build" && pwd)/bin"

skip() { echo "powercut replay skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (loop devices and mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (Debian package fuse3)"
command -v "mkfs.$fs" >/dev/null || skip "no mkfs.$fs"
grep -qw "$fs" /proc/filesystems || modprobe "$fs" 2>/dev/null || skip "the kernel has no $fs"
losetup -f >/dev/null 2>&1 || skip "no free loop device"
for tool in varkoth-blockrec varkoth-crash-road varkoth-devserver varkoth-mkpackage; do
    [ -x "$bin/$tool" ] || skip "$bin/$tool is not built (libfuse3-dev for varkoth-blockrec)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varkoth-replay-XXXXXX")
servers=() xfs_interval_was=""
cleanup() {
    for m in "$work"/mnt "$work"/fuse; do
        mountpoint -q "$m" 2>/dev/null && { umount "$m" 2>/dev/null || umount -l "$m"; }
    done
    losetup -j "$work/disk.img" -O NAME -n 2>/dev/null | xargs -r -n1 losetup -d
    for server in "${servers[@]}"; do kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; done
    [ -z "$xfs_interval_was" ] || echo "$xfs_interval_was" >"$xfs_interval"
    if [ "$keep" -eq 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work"/{mnt,fuse,home,tmp,games,packages}

# Two versions of a small game; UnityPlayer.dll is alike in both, so the
# patch package leaves it to the base folder.
random() { head -c "$2" /dev/urandom >"$1"; }
text() { { yes "$2 row of a level" || true; } | head -c "$3" >"$1"; }
make_game() {
    local dir="$work/games/$1"
    mkdir -p "$dir/ZVRM_Data/Managed"
    { printf MZ; head -c 300000 /dev/urandom; } >"$dir/ZVRM.exe"
    text "$dir/ZVRM_Data/globalgamemanagers" "version=$1" 200000
    random "$dir/ZVRM_Data/Managed/Assembly-CSharp.dll" 400000
    random "$dir/ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll" 200000
    text "$dir/ZVRM_Data/level0" "level $1" 1000000
}
make_game 7.0.1
make_game 7.0.16
random "$work/games/7.0.1/UnityPlayer.dll" 3000000
cp "$work/games/7.0.1/UnityPlayer.dll" "$work/games/7.0.16/"
mkdir -p "$work/games/7.0.16/ZVRM_Data/StreamingAssets/maps"
random "$work/games/7.0.16/ZVRM_Data/StreamingAssets/maps/north.bundle" 500000
for v in 7.0.1 7.0.16; do
    (cd "$work/games/$v" && find . -type f | sort | xargs md5sum) >"$work/games/$v.md5"
done
"$bin/varkoth-mkpackage" --game "$work/games/7.0.1" --version 7.0.1 --out "$work/packages" >/dev/null
"$bin/varkoth-mkpackage" --game "$work/games/7.0.16" --version 7.0.16 --out "$work/packages" \
    --previous "$work/games/7.0.1" >/dev/null
# The delta road's packages: the same versions, signed, with the delta.
"$bin/varkoth-mkpackage" keygen --out "$work/keys" >/dev/null
for v in 7.0.1 7.0.16; do
    previous=()
    [ "$v" = 7.0.1 ] || previous=(--previous "$work/games/7.0.1" --delta)
    "$bin/varkoth-mkpackage" --game "$work/games/$v" --version "$v" --out "$work/signed" \
        --signing-key "$work/keys/signing.key" "${previous[@]}" >/dev/null
done
manifest_key=$(head -1 "$work/keys/signing.pub")

servers=()
# A resource server for the packages in $1; its address in $2's variable.
serve() {
    "$bin/varkoth-devserver" --port 0 --port-file "$work/port.$2" --packages "$1" \
        --version 7.0.16 >"$work/server.$2.log" 2>&1 &
    servers+=($!)
    for _ in $(seq 100); do [ -s "$work/port.$2" ] && break; sleep 0.1; done
    [ -s "$work/port.$2" ] || { cat "$work/server.$2.log"; echo "the resource server did not start" >&2; exit 1; }
    printf -v "$2" '%s' "http://127.0.0.1:$(cat "$work/port.$2")/res"
}
serve "$work/packages" address
serve "$work/signed" signed_address

# The file systems write their journal (names, sizes) every second, as a
# busy machine soon would, while file data waits for the write-back (30 s):
# a cut finds the names of files whose data never reached the disk. ext4 has
# a mount option for it; xfs's log worker interval is machine-wide, so it is
# set back when the replay ends.
case "$fs" in
    ext4) size=256M mkfs=(mkfs.ext4 -q -F) options=commit=1 ;;
    xfs)
        size=320M mkfs=(mkfs.xfs -q -f) options=""
        xfs_interval=/proc/sys/fs/xfs/xfssyncd_centisecs
        if [ -w "$xfs_interval" ]; then
            xfs_interval_was=$(cat "$xfs_interval")
            echo 100 >"$xfs_interval"
        fi ;;
    *) echo "unknown file system $fs" >&2; exit 2 ;;
esac

# One launcher run on the disk mounted at $work/mnt; its report in $1. The
# delta road's launcher has the signing key and the signed packages' server.
road() {
    rm -f "$1"
    local from=$address key=()
    if [ "$name" = delta ]; then from=$signed_address key=(VARKOTH_MANIFEST_KEY="$manifest_key"); fi
    env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" LANG=C.UTF-8 \
        VARKOTH_INSTALL_ROOTS="$work/mnt/" VARKOTH_GAME_RUNNER=/bin/true "${key[@]}" \
        timeout 120 "$bin/varkoth-crash-road" --report "$1" --version 7.0.16 \
        --res1 "$from" --res2 "$from" --report-host "127.0.0.1:$(cat "$work/port.address")" \
        >>"$work/road.log" 2>&1 || true
}

# What is wrong with the installation on $work/mnt, if anything: a record
# that names a version whose files are not all whole in GAME/. A record a cut
# left empty or as zeros (blocks never written) names no version: the
# launcher reads no version from it and installs again.
record_lie() {
    local install="$work/mnt/ZVRM" version
    [ -f "$install/microversion.txt" ] || return 0
    [ "$(tr -d '\000' <"$install/microversion.txt" | wc -c)" -gt 0 ] || return 0
    version=$(cat "$install/microversion.txt")
    if [ ! -f "$work/games/$version.md5" ]; then
        echo "the record names '$version'"
    elif ! (cd "$install/GAME" 2>/dev/null && md5sum --quiet -c "$work/games/$version.md5" \
        >/dev/null 2>&1); then
        echo "the record names $version but GAME/ is not whole ($(cd "$install/GAME" 2>/dev/null &&
            md5sum --quiet -c "$work/games/$version.md5" 2>/dev/null | head -1))"
    fi
}

# What is wrong with the restart whose report is $1: no game start, or one
# from a folder that is not 7.0.16 whole.
start_lie() {
    local folder
    folder=$(awk -F'\t' '$1 == "start" { print $2 }' "$1" 2>/dev/null | tail -1)
    if [ -z "$folder" ]; then
        echo "no game start ($(awk -F'\t' '$1 == "ask" { print $2 }' "$1" | head -1))"
        return
    fi
    awk -F'\t' '$1 == "file" { print $3 "  ./" $2 }' "$1" | sort -k2 >"$work/started.md5"
    if ! diff -q <(sort -k2 "$work/games/7.0.16.md5") "$work/started.md5" >/dev/null; then
        local what
        what=$(diff <(sort -k2 "$work/games/7.0.16.md5") "$work/started.md5" | grep '^>' |
            head -1 || true)
        echo "the game started in $folder, not whole (${what:-files missing})"
    fi
}

mount_disk() { mount -o "${options:-defaults}" "$1" "$work/mnt" 2>/dev/null; }

total_states=0 total_broken=0 total_unrepaired=0 total_unmountable=0
IFS=, read -ra road_list <<<"$roads"
for name in "${road_list[@]}"; do
    start=$SECONDS
    rm -f "$work/disk.img"
    truncate -s "$size" "$work/disk.img"
    "${mkfs[@]}" "$work/disk.img" >/dev/null
    # The starting installation, written and unmounted before the recording.
    mount -o loop "$work/disk.img" "$work/mnt"
    mkdir -p "$work/mnt/ZVRM"
    case "$name" in
        first) ;;
        patch | delta)
            cp -r "$work/games/7.0.1" "$work/mnt/ZVRM/GAME"
            cp -r "$work/games/7.0.1" "$work/mnt/ZVRM/7.0.1"
            printf 7.0.1 >"$work/mnt/ZVRM/microversion.txt" ;;
        *) echo "unknown road $name (first, patch, delta)" >&2; exit 2 ;;
    esac
    umount "$work/mnt"
    cp --sparse=always "$work/disk.img" "$work/base.img"

    # The recording: the road on a loop device over the recorder's file, a
    # pause for the file system's own commits, then the unmount's writes.
    "$bin/varkoth-blockrec" serve "$work/disk.img" "$work/blocks.log" "$work/fuse" \
        >>"$work/recorder.log" 2>&1 &
    recorder=$!
    for _ in $(seq 100); do [ -e "$work/fuse/disk" ] && break; sleep 0.1; done
    [ -e "$work/fuse/disk" ] || { cat "$work/recorder.log"; echo "the recorder did not start" >&2; exit 1; }
    loop=$(losetup -f --show "$work/fuse/disk")
    mount -o "${options:-defaults}" "$loop" "$work/mnt"
    road "$work/recorded.txt"
    sleep 2
    umount "$work/mnt"
    losetup -d "$loop"
    fusermount3 -u "$work/fuse"
    wait "$recorder"
    if [ -n "$(start_lie "$work/recorded.txt")" ]; then
        echo "the recorded road failed: $(start_lie "$work/recorded.txt")" >&2
        cat "$work/road.log" >&2
        exit 1
    fi

    "$bin/varkoth-blockrec" states "$work/blocks.log" >"$work/states"
    count=$(wc -l <"$work/states")
    flushes=$(awk '$2 == -1' "$work/states" | wc -l)
    writes=$(tail -1 "$work/states" | cut -d' ' -f1)
    if [ "$limit" -gt 0 ] && [ "$count" -gt "$limit" ]; then
        awk -v n="$count" -v k="$limit" 'BEGIN { for (i = 0; i < k; i++) pick[int(i * (n - 1) / (k - 1)) + 1] = 1 }
             pick[NR]' "$work/states" >"$work/states.picked"
    else
        cp "$work/states" "$work/states.picked"
    fi
    states=0 broken=0 unrepaired=0 unmountable=0 first_broken="" first_unrepaired=""
    while read -r upto drop; do
        states=$((states + 1))
        cp --sparse=always "$work/base.img" "$work/state.img"
        "$bin/varkoth-blockrec" apply "$work/blocks.log" "$work/state.img" "$upto" "$drop"
        loop=$(losetup -f --show "$work/state.img")
        if ! mount_disk "$loop"; then
            unmountable=$((unmountable + 1))
            losetup -d "$loop"
            continue
        fi
        problem=$(record_lie)
        if [ -z "$problem" ]; then
            road "$work/restart.txt"
            problem=$(start_lie "$work/restart.txt")
            [ -n "$problem" ] || problem=$(record_lie)
            [ -z "$problem" ] || problem="after the restart: $problem"
        fi
        case "$problem" in
            "") ;;
            *"no game start"*)
                unrepaired=$((unrepaired + 1))
                [ -n "$first_unrepaired" ] || first_unrepaired="disk $upto writes, drop $drop: $problem" ;;
            *)
                broken=$((broken + 1))
                [ -n "$first_broken" ] || first_broken="disk $upto writes, drop $drop: $problem" ;;
        esac
        umount "$work/mnt"
        losetup -d "$loop"
    done <"$work/states.picked"
    rm -f "$work/state.img" "$work/blocks.log"
    echo "powercut replay $fs $name: $writes writes recorded, $flushes disks at a flush and $((count - flushes)) with a write missing," \
        "$states checked: $broken broken, $unrepaired not repaired, $unmountable not mountable" \
        "($((SECONDS - start)) s)"
    [ -z "$first_broken" ] || echo "  first broken: $first_broken"
    [ -z "$first_unrepaired" ] || echo "  first not repaired: $first_unrepaired"
    total_states=$((total_states + states))
    total_broken=$((total_broken + broken))
    total_unrepaired=$((total_unrepaired + unrepaired))
    total_unmountable=$((total_unmountable + unmountable))
done
echo "powercut replay $fs: $total_states disks checked, $total_broken broken," \
    "$total_unrepaired not repaired, $total_unmountable not mountable"
[ $((total_broken + total_unrepaired + total_unmountable)) -eq 0 ]
