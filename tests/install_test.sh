#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs a build into a temporary root (DESTDIR) and checks what a user
# and a programmer get: the files, the start's program paths, pkg-config,
# and a client built against the installed library with find_package and
# with pkg-config.
#   install_test.sh BUILD_DIR
set -euo pipefail
BUILD=$1
HERE=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d /tmp/orv-install.XXXXXX)
trap 'rm -rf "$T"' EXIT
PREFIX=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
P=$T$PREFIX
DESTDIR=$T cmake --install "$BUILD" >/dev/null
AUTOSTART=$T/etc/xdg/autostart/orv-launcher-login.desktop  # where desktops read it

missing=0
for f in bin/orv-launcher bin/orv-devices include/orvdev/ORVCDevMonitor.h \
  include/orvdev/ORVCDevMonitorAssist.h share/man/man1/orv-launcher.1 \
  share/man/man1/orv-devices.1 share/doc/orv-launcher/examples/README \
  share/doc/orv-launcher/examples/orv-launcher.desktop \
  share/metainfo/org.example.orv_launcher.metainfo.xml lib/udev/rules.d/90-orv-modem.rules \
  lib/systemd/user/orv-launcher.service; do
  [ -e "$P/$f" ] || { echo "missing: $f"; missing=1; }
done
[ -e "$AUTOSTART" ] || { echo "missing: $AUTOSTART"; missing=1; }
grep -qx "ExecStart=$PREFIX/bin/orv-launcher --user-unit \${ADDRESS}" "$P/lib/systemd/user/orv-launcher.service" ||
  { echo "the user unit does not start $PREFIX/bin/orv-launcher"; missing=1; }
LIBDIR=$(dirname "$(find "$P" -name liborvdev.a)")
for f in liborvdev.a pkgconfig/orvdev.pc cmake/orvdev/orvdevConfig.cmake \
  cmake/orvdev/orvdevConfigVersion.cmake cmake/orvdev/orvdevTargets.cmake; do
  [ -e "$LIBDIR/$f" ] || { echo "missing: $LIBDIR/$f"; missing=1; }
done
[ "$missing" = 0 ]

"$P/bin/orv-launcher" --version
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$P/share/doc/orv-launcher/examples/orv-launcher.desktop"
  desktop-file-validate "$AUTOSTART"
fi

echo "== pkg-config"
# The file names the installed paths; they lie below $T here.
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig PKG_CONFIG_SYSROOT_DIR=$T
flags=$(pkg-config --cflags --libs orvdev)
echo "$flags"
# shellcheck disable=SC2086
g++ -std=c++17 -Wall -Werror "$HERE/install/consumer.cpp" $flags -o "$T/consumer-pc"
"$T/consumer-pc" /nonexistent

echo "== find_package"
cmake -S "$HERE/install" -B "$T/consumer" -DCMAKE_PREFIX_PATH="$P" >/dev/null
cmake --build "$T/consumer" >/dev/null
"$T/consumer/consumer" /nonexistent
echo PASS
