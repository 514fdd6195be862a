#!/usr/bin/env bash
# Checks a Kelvaton .deb without installing it: its control fields and dependencies, its exact file
# list, lintian, and the installed metadata (AppStream, desktop entry, manual page, icons) as
# unpacked into a temporary folder. Exits non-zero at the first check that fails.
#
#   bash scripts/package-check.sh PATH/kelvaton_VERSION_ARCH.deb
set -euo pipefail
deb=$1
fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kelvaton ]] || fail "package name is '$(field Package)'"
[[ -n $(field Version) ]] || fail "no version"
depends=$(field Depends)
# The libraries the program links (found by dpkg-shlibdeps) and the plugins no link names.
for dep in libqt6widgets6 libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 libpulse0 libtag1v5 \
  libfftw3-double3 qt6-qpa-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep: $depends"
done
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"

# Every file the package holds, and nothing else: a stray install rule (a test program, a build
# file) shows here.
expected="./usr/bin/kelvaton
./usr/share/applications/kelvaton.desktop
./usr/share/doc/kelvaton/changelog.gz
./usr/share/doc/kelvaton/copyright"
for size in 16 24 32 48 64 128 256 512; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/kelvaton.png"
done
expected+="
./usr/share/icons/hicolor/scalable/apps/kelvaton.svg
./usr/share/man/man1/kelvaton.1.gz
./usr/share/metainfo/kelvaton.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
diff <(echo "$expected" | sort) <(echo "$actual") || fail "file list differs (< expected, > in the package)"
if dpkg-deb -c "$deb" | awk '$6 != "./" {print $6}' | grep -qv '^\./usr/'; then
  fail "files outside /usr"
fi
echo "file list: as expected"

# Errors fail the check; warnings and notes are shown.
lintian --fail-on error --display-info "$deb" || fail "lintian"
echo "lintian: no error"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
share="$unpacked/usr/share"
# Offline: the screenshot's web address is not fetched here, so the check needs no network.
appstreamcli validate --no-net --explain "$share/metainfo/kelvaton.metainfo.xml" || fail "AppStream metadata"
desktop-file-validate "$share/applications/kelvaton.desktop" || fail "desktop entry"
grep -qx 'Icon=kelvaton' "$share/applications/kelvaton.desktop" || fail "the desktop entry's icon is not the theme name"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/kelvaton.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "manual page: $warnings"
for size in 16 24 32 48 64 128 256 512; do
  png="$share/icons/hicolor/${size}x${size}/apps/kelvaton.png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
file -b "$share/icons/hicolor/scalable/apps/kelvaton.svg" | grep -q "SVG" || fail "the scalable icon is no SVG"
echo "metadata, desktop entry, manual page and icons: valid"
