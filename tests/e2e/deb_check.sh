#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` from the build makes
# varkoth-launcher_<version>_amd64.deb; its control fields, its declared
# library dependencies, its files unpacked into a scratch root (dpkg -x), the
# packaged program itself, and lintian's verdict where lintian is installed
# (errors fail, warnings are shown).
set -euo pipefail
build=$1
here=$(dirname "$0")
. "$here/desktop_tree.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack failed"; failed=1; report deb; }
debs=("$work"/varkoth-launcher_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work"; echo "no single .deb"; failed=1; report deb; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "varkoth-launcher_${version}_amd64.deb" ] ||
  { echo "file name $(basename "$deb") does not carry version $version"; failed=1; }
field() {  # name expected
  local value
  value=$(dpkg-deb -f "$deb" "$1")
  [ "$value" = "$2" ] || { echo "$1: '$value', expected '$2'"; failed=1; }
}
field Package varkoth-launcher
field Architecture amd64
field Section games
grep -q "<release version=\"$version\"" <(dpkg-deb --fsys-tarfile "$deb" |
  tar -xO ./usr/share/metainfo/com.varkoth.launcher.metainfo.xml) ||
  { echo "the metainfo's release is not $version"; failed=1; }

dpkg -x "$deb" "$work/root"
check_desktop_tree "$work/root/usr" games /usr "$build"
[ ! -e "$work/root/usr/bin" ] || { echo "usr/bin/ is left in the package"; failed=1; }
for picture in background.png background@2x.png shape.png icon.png; do
  cmp -s "$work/root/usr/share/varkoth/$picture" "$build/share/varkoth/$picture" ||
    { echo "packaged $picture differs from the build's"; failed=1; }
done

# Every text of the window, menus and prompts is Chinese: Depends names a
# font that has every CJK character of the launcher's texts (src/,
# resources/), and each of its alternatives installed here has them all.
fonts="fonts-wqy-microhei | fonts-noto-cjk"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$fonts" ||
  { echo "Depends lacks '$fonts': $(dpkg-deb -f "$deb" Depends)"; failed=1; }
chars=$(cat "$here"/../../src/*/*.{h,cc} "$here"/../../src/backends/*/*.{h,cc} \
  "$here"/../../resources/*.{in,html} |
  perl -CS -ne 'print map { sprintf("%x\n", ord) } /(\p{Han}|[\x{3000}-\x{303F}\x{FF00}-\x{FFEF}])/g' |
  sort -u | tr '\n' ' ')
[ -n "$chars" ] || { echo "no Chinese text found in the sources"; failed=1; }
checked=0
for font in ${fonts//|/ }; do
  dpkg-query -W -f='${Status}' "$font" 2>/dev/null | grep -q "install ok installed" || continue
  for file in $(dpkg -L "$font" | grep -E '\.(ttf|ttc|otf)$'); do
    checked=1
    fc-list ":charset=$chars" file | grep -qF "$file" ||
      { echo "$font's $file lacks some of the texts' characters"; failed=1; }
  done
done
[ "$checked" -eq 1 ] || { echo "none of $fonts is installed: the texts' characters are unchecked"; failed=1; }

# Every library the program needs comes from a package that Depends names.
# One dpkg-query for all of them: it reads every package's file list.
program=$work/root/usr/games/varkoth-launcher
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
declare -A library
for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldconfig -p | awk -v so="$soname" '$1 == so && /x86-64/ && !p {p = $NF} END {print p}')
  real=$(readlink -f "$path")
  library[$soname]="$path ${path#/usr} /usr${path#/usr} $real ${real#/usr}"
done
owners=$(dpkg-query -S ${library[*]} 2>/dev/null || true)
for soname in "${!library[@]}"; do
  owner=$(printf '%s\n' "$owners" | awk -v so="/$soname" 'index($0, so) && !p {sub(/:.*/, ""); p = $0} END {print p}')
  if [ -z "$owner" ] || ! grep -qx -- "$owner" <<<"$depends"; then
    echo "$soname (package '${owner:-none}') is not in Depends: $depends"
    failed=1
  fi
done

# The stripped program still runs, and still exports the hall functions.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1) && status=0 || status=$?
[ "$status" -eq 1 ] && printf '%s' "$out" | grep -q 'cannot open the X11 display' ||
  { echo "packaged program without a display: status $status: $out"; failed=1; }
"$here/../hall/check_exports.sh" "$program" || failed=1

if command -v lintian >/dev/null; then
  verdict=$(lintian --fail-on error "$deb" 2>&1) && status=0 || status=$?
  printf '%s\n' "$verdict" | grep -v 'running with root privileges' || true
  [ "$status" -eq 0 ] || { echo "lintian found errors"; failed=1; }
else
  echo "lintian is not installed: skipped"
fi
report deb
