#!/usr/bin/env bash
# Runs the test command (tools/test.sh) as on a machine where the project's Debian package is
# installed, without installing it for anyone else: builds the package with tools/package.sh,
# then, in a private mount namespace, lays an overlay over /usr (its upper layer a tmpfs),
# unpacks the package into it and runs the tests there. Needs root (mount namespaces and
# overlays); nothing outside the namespace sees the package, and it is gone at the end.
#
#   tools/test-installed.sh [BUILD_DIR]     (the package's build folder, default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
if [ "$(id -u)" -ne 0 ]; then
  echo "test-installed: needs root for a mount namespace with an overlay on /usr" >&2
  exit 1
fi
if [ -z "${VELMORA_LAYER:-}" ]; then
  bash tools/package.sh "$build"
  debs=("$build"/*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "test-installed: expected one package in $build" >&2; exit 1; }
  layer=$(mktemp -d /tmp/velmora-installed-XXXXXX)
  trap 'rmdir "$layer"' EXIT
  VELMORA_LAYER=$layer VELMORA_PACKAGE=${debs[0]} unshare --mount --propagation private \
    bash "$0" "$build"
  exit
fi
# In the namespace: the overlay's layers live in a tmpfs that only this namespace sees.
layer=$VELMORA_LAYER
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$layer/upper,workdir=$layer/work" /usr
dpkg-deb -x "$VELMORA_PACKAGE" /
echo "== $(basename "$VELMORA_PACKAGE") is unpacked over /usr in this namespace"
bash tools/test.sh
