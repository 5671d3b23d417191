# Sourced by install_check.sh and deb_check.sh: checks an installed tree.
# check_desktop_tree ROOT BINDIR: ROOT is the prefix as installed (a scratch
# prefix, or usr/ of an unpacked package), BINDIR where the program is (bin
# or games). Sets failed=1 on any fault, saying which.
need() {
  if [ ! -e "$1" ]; then
    echo "missing: $1"
    failed=1
  fi
}

png_size() {  # WIDTHxHEIGHT of a PNG (ImageMagick)
  identify -format '%wx%h' "png:$1"
}

check_desktop_tree() {
  root=$1
  bindir=$2
  need "$root/$bindir/varkoth-launcher"
  [ -x "$root/$bindir/varkoth-launcher" ] || { echo "not executable: $bindir/varkoth-launcher"; failed=1; }
  # The unpacker, where the launcher looks for it: ../libexec/varkoth/ from its folder.
  need "$root/libexec/varkoth/varkoth-unpack"
  [ -x "$root/libexec/varkoth/varkoth-unpack" ] || { echo "not executable: libexec/varkoth/varkoth-unpack"; failed=1; }
  for picture in background.png shape.png icon.png; do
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
  size=$(png_size "$root/share/icons/hicolor/128x128/apps/varkoth-launcher.png" 2>/dev/null || true)
  [ "$size" = 128x128 ] || { echo "the 128 px icon is $size"; failed=1; }

  entry=$root/share/applications/varkoth-launcher.desktop
  need "$entry"
  if [ -e "$entry" ]; then
    desktop-file-validate "$entry" || failed=1
    grep -qx 'Exec=varkoth-launcher' "$entry" || { echo "Exec does not name the installed program"; failed=1; }
    grep -qx 'Icon=varkoth-launcher' "$entry" || { echo "Icon does not name the installed icon"; failed=1; }
  fi
  metainfo=$root/share/metainfo/com.varkoth.launcher.metainfo.xml
  need "$metainfo"
  if [ -e "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" >/dev/null || {
      appstreamcli validate --no-net "$metainfo"
      failed=1
    }
    grep -q '<launchable type="desktop-id">varkoth-launcher.desktop</launchable>' "$metainfo" ||
      { echo "the metainfo does not name the desktop entry"; failed=1; }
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
