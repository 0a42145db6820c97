#!/bin/bash
# Builds the Debian package, unpacks it into a fresh folder tree and checks what a
# librarian's machine would get: the two programs, the menu entry and the icon in the
# standard places, the dependencies apt must pull, and the installed program's start-up.
#
#   install_smoke.sh BUILD_DIR STARTUP_SCRIPT
#
# Exits 77 (skipped) without dpkg-deb, or when the start-up driver itself skips.
set -u
SKIP=77
BUILD=$1
STARTUP=$2

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/test installs dpkg-dev)"
    exit $SKIP
  fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack"; }
deb=$(ls "$WORK"/out/biblioteka_*.deb 2>/dev/null | head -n 1)
[[ -f "$deb" ]] || fail "no package was made"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for needed in libqt6sql6-sqlite libqt6sql6-mysql libqt6svg6 qt6-translations-l10n libsodium23 libmariadb3 libqt6widgets6 libqt6printsupport6 fonts-dejavu-extra; do
  [[ ",$depends," == *"$needed"* ]] || fail "the package does not depend on $needed"
done

root="$WORK/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for file in usr/bin/biblioteka usr/bin/biblioteka-setup usr/share/applications/biblioteka.desktop \
            usr/share/icons/hicolor/scalable/apps/biblioteka.svg; do
  [[ -e "$root/$file" ]] || fail "$file is not in the package"
done
[[ -x "$root/usr/bin/biblioteka" && -x "$root/usr/bin/biblioteka-setup" ]] || fail "the programs are not executable"

desktop="$root/usr/share/applications/biblioteka.desktop"
grep -qx 'Name=Бібліотека' "$desktop" || fail "the menu entry is not named Бібліотека"
grep -qx 'Exec=biblioteka' "$desktop" || fail "the menu entry does not start biblioteka"
grep -qx 'Icon=biblioteka' "$desktop" || fail "the menu entry has no icon of ours"
categories=$(sed -n 's/^Categories=//p' "$desktop")
[[ ";$categories;" == *";Office;"* && ";$categories;" == *";Database;"* ]] || fail "categories are '$categories'"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

# The installed programs, started as a user starts them.
bash "$STARTUP" "$root/usr/bin/biblioteka" "$root/usr/bin/biblioteka-setup"
status=$?
((status == SKIP)) && exit $SKIP
((status == 0)) || fail "the installed program's start-up"
echo "the installed program starts, refuses and ends as it should"
