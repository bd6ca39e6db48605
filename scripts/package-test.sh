#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from ${BUILD_DIR:-build} and installs it with
# apt-get into a freshly made, minimal Debian 12 root (mmdebstrap, from the
# machine's own apt sources), then runs both programs there. Root only.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
(cd "$BUILD" && rm -f orv-launcher_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/orv-launcher_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

root=$(mktemp -d /tmp/orv-cleanroot.XXXXXX)
trap 'rm -rf "$root"' EXIT
mmdebstrap --variant=apt --quiet bookworm "$root"
cp "$deb" "$root/tmp/"
# The root keeps no package lists, so apt installs the dependencies that
# are there already and leaves out the Recommends (xdg-utils pulls some 140
# packages); the Depends must all be met by a minimal system.
chroot "$root" apt-get install -y -q --no-install-recommends "/tmp/${deb##*/}" >"$root.log" 2>&1 ||
  { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"

chroot "$root" orv-launcher --version
chroot "$root" orv-launcher --help >/dev/null
set +e
out=$(chroot "$root" orv-devices)  # the clean root has no modem
rc=$?
set -e
[ "$rc" = 1 ] && [ "$out" = "no supported modem attached" ] ||
  { echo "orv-devices in the clean root: status $rc, [$out]"; exit 1; }
for f in /usr/share/man/man1/orv-launcher.1 /usr/lib/pkgconfig/orvdev.pc \
  /usr/include/orvdev/ORVCDevMonitor.h; do
  [ -e "$root$f" ] || { echo "not installed: $f"; exit 1; }
done
chroot "$root" dpkg --purge orv-launcher >/dev/null
[ ! -e "$root/usr/bin/orv-launcher" ]
echo "package: installs on a clean Debian 12 root, runs, and purges"
