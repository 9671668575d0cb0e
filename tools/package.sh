#!/usr/bin/env bash
# Builds the Debian package of the filter with CPack:
#
#   bash tools/package.sh [BUILD_DIR]   -> BUILD_DIR/printer-driver-velmora_<version>_<arch>.deb
#
# BUILD_DIR defaults to build/package. The package installs under /usr and keeps its
# printers in /usr/share/velmora/printers (Debian packages may not install into /opt, the
# folder of a plain build); the programs look in the administrator's /etc/velmora/printers
# first. They are built with Debian's hardening flags (dpkg-buildflags) and the manual pages
# are gzipped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=${1:-build/package}
printers=/usr/share/velmora/printers
admin_printers=/etc/velmora/printers
package=printer-driver-velmora

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DVELMORA_PRINTERS_DIR="$printers" \
  -DVELMORA_ADMIN_PRINTERS_DIR="$admin_printers" -DVELMORA_PACKAGE_NAME="$package" \
  -DCMAKE_INSTALL_DOCDIR="share/doc/$package" -DVELMORA_COMPRESS_MAN=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j "${VELMORA_JOBS:-2}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
