#!/usr/bin/env bash
# Builds Kelvaton's Debian package: installs what is missing (Debian 12), builds the player in a
# build folder and packs what "cmake --install" would install under /usr into a .deb, with the
# libraries' packages it needs found by dpkg-shlibdeps. Prints the package's path last.
#
#   bash scripts/package.sh [BUILD_DIR]
#
# BUILD_DIR is the build folder to pack (default build-deb, a release build of the player alone);
# an existing build folder, such as the test suite's, is used with its own options.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${1:-$root/build-deb}"
cd "$root" # the compile flags map this folder to "." in the debugging data
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # Debian's hardening flags, as its own packages are built with.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVATON_TESTS=OFF \
    -DKELVATON_BENCH=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
cmake --build "$build" --target kelvaton kelvaton_packaging_files
# The package holds only what the install rules install; a package from an earlier run is replaced.
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb=$(compgen -G "$build/package/kelvaton_*.deb")
echo "$deb"
