# Sourced by install_check.sh and deb_check.sh: checks an installed tree.
# check_desktop_tree ROOT BINDIR PREFIX BUILD: ROOT is the prefix as
# installed (a scratch prefix, or usr/ of an unpacked package), BINDIR where
# the program is (bin or games), PREFIX the prefix the tree was made for (ROOT
# itself, or /usr), BUILD the build folder whose settings made it. Sets
# failed=1 on any fault, saying which.
need() {
  if [ ! -e "$1" ]; then
    echo "missing: $1"
    failed=1
  fi
}

png_size() {  # WIDTHxHEIGHT of a PNG (ImageMagick)
  identify -format '%wx%h' "png:$1"
}

# A setting of the build (its CMake cache).
build_setting() {  # BUILD NAME
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

check_desktop_tree() {
  root=$1
  bindir=$2
  prefix=$3
  build=$4
  need "$root/$bindir/varkoth-launcher"
  [ -x "$root/$bindir/varkoth-launcher" ] || { echo "not executable: $bindir/varkoth-launcher"; failed=1; }
  # The unpacker, where the launcher looks for it: ../libexec/varkoth/ from its folder.
  need "$root/libexec/varkoth/varkoth-unpack"
  [ -x "$root/libexec/varkoth/varkoth-unpack" ] || { echo "not executable: libexec/varkoth/varkoth-unpack"; failed=1; }
  for picture in background.png background@2x.png shape.png icon.png; do
    need "$root/share/varkoth/$picture"
  done
  need "$root/share/icons/hicolor/128x128/apps/varkoth-launcher.png"
  need "$root/share/icons/hicolor/scalable/apps/varkoth-launcher.svg"
  need "$root/share/man/man6/varkoth-launcher.6.gz"
  need "$root/share/doc/varkoth-launcher/copyright"
  need "$root/share/doc/varkoth-launcher/changelog.gz"
  for picture in background shape; do
    size=$(png_size "$root/share/varkoth/$picture.png" 2>/dev/null || true)
    [ "$size" = 1100x670 ] || { echo "$picture.png is $size, not 1100x670"; failed=1; }
  done
  size=$(png_size "$root/share/varkoth/background@2x.png" 2>/dev/null || true)
  [ "$size" = 2200x1340 ] || { echo "background@2x.png is $size, not 2200x1340"; failed=1; }
  size=$(png_size "$root/share/icons/hicolor/128x128/apps/varkoth-launcher.png" 2>/dev/null || true)
  [ "$size" = 128x128 ] || { echo "the 128 px icon is $size"; failed=1; }

  entry=$root/share/applications/varkoth-launcher.desktop
  need "$entry"
  if [ -e "$entry" ]; then
    desktop-file-validate "$entry" || failed=1
    # The whole path: a desktop whose PATH lacks the folder still finds it.
    program=$prefix/$bindir/varkoth-launcher
    [ "$(grep -c '^Exec=' "$entry")" -eq 2 ] &&
      grep -qxF "Exec=$program" "$entry" && grep -qxF "Exec=$program --repair" "$entry" ||
      { echo "Exec does not name the installed program $program:"; grep '^Exec=' "$entry"; failed=1; }
    grep -qx 'Icon=varkoth-launcher' "$entry" || { echo "Icon does not name the installed icon"; failed=1; }
    # Chinese beside English, as the window speaks Chinese.
    for key in 'Name' 'Comment' 'GenericName'; do
      grep -q "^$key\[zh_CN\]=" "$entry" || { echo "no $key[zh_CN]"; failed=1; }
    done
    [ "$(grep -c '^Name\[zh_CN\]=' "$entry")" -eq 2 ] || { echo "the repair action has no Name[zh_CN]"; failed=1; }
  fi
  metainfo=$root/share/metainfo/com.varkoth.launcher.metainfo.xml
  need "$metainfo"
  if [ -e "$metainfo" ]; then
    appstreamcli validate --pedantic --no-net "$metainfo" >/dev/null || {
      appstreamcli validate --pedantic --no-net "$metainfo"
      failed=1
    }
    grep -q '<launchable type="desktop-id">varkoth-launcher.desktop</launchable>' "$metainfo" ||
      { echo "the metainfo does not name the desktop entry"; failed=1; }
    # Home page and screenshots are the build's settings.
    homepage=$(build_setting "$build" VARKOTH_HOMEPAGE)
    [ -z "$homepage" ] || grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" ||
      { echo "the metainfo's home page is not $homepage"; failed=1; }
    screenshots=$(build_setting "$build" VARKOTH_SCREENSHOTS)
    IFS=';' read -ra shots <<<"$screenshots"
    [ "$(grep -c '<image>' "$metainfo")" -eq "${#shots[@]}" ] ||
      { echo "the metainfo does not hold the ${#shots[@]} screenshots of the build"; failed=1; }
    for shot in "${shots[@]}"; do
      grep -qF "<image>${shot%%|*}</image>" "$metainfo" && grep -qF "<caption>${shot#*|}</caption>" "$metainfo" ||
        { echo "the metainfo lacks the screenshot $shot"; failed=1; }
    done
  fi
}

report() {  # name: the closing line ctest and CI read
  if [ "$failed" -eq 0 ]; then
    echo "$1: 1 passed, 0 failed"
  else
    echo "$1: 0 passed, 1 failed"
  fi
  exit "$failed"
}
