#!/usr/bin/env bash
# Installs the Debian packages the launcher needs (when missing), then
# configures and builds into build/. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libcurl4-openssl-dev libarchive-dev libssl-dev libglib2.0-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev googletest
  xvfb xauth xdotool x11-utils openbox imagemagick 7zip curl openssl nginx
  librsvg2-bin fonts-cardo fonts-wqy-microhei
  desktop-file-utils appstream lintian liblzma-dev zlib1g-dev
  dbus-daemon at-spi2-core python3-pyatspi python3-gi  # the screen reader's view (tests/gtk/atspi_tree.py), GLib's view of the desktop entry
  libzstd-dev         # delta packages (src/archive/delta_format.h)
  fuse3 libfuse3-dev xfsprogs  # the power-cut replay (scripts/powercut_replay.sh)
  eatmydata           # the road bench without syncs (bench/road/sync_cost.sh)
  faketime            # the stalled download's end-to-end road under a faster clock
  clang libclang-rt-14-dev)  # the fuzz targets (scripts/fuzz.sh)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
