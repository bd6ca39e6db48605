#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds and lints the Debian packages for amd64 and i386 (package.sh),
# with Debian 12's lintian and, in a Debian 13 root, Debian 13's; runs
# debian/tests with autopkgtest against the amd64 packages; and
# installs each architecture's pair with apt-get
# into a freshly made, minimal Debian 12 root of that architecture
# (mmdebstrap, from the machine's own apt sources), runs both programs
# there, verifies the user unit, and purges them. Root only; i386 needs
# 32-bit programs to run (scripts/enable-i386.sh).
#   scripts/package-test.sh [ARCH...]   default: amd64 i386
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need mmdebstrap arch-test autopkgtest
ARCHES=("$@")
[ ${#ARCHES[@]} -gt 0 ] || ARCHES=(amd64 i386)
# shellcheck source=package.sh
. scripts/package.sh

install_test() {  # arch debs...
  local arch=$1 root
  shift
  root=$(mktemp -d "/tmp/orv-cleanroot-$arch.XXXXXX")
  # shellcheck disable=SC2064  # the root's name is known now
  trap "rm -rf '$root'" RETURN
  # systemd and man-db come along only to verify the unit (its man page
  # included); the programs need neither. libmnl0, iproute2's library, is
  # the one Depends that a system without iproute2 lacks.
  debian_root bookworm "$root" --variant=apt --architectures="$arch" --include=systemd,man-db,libmnl0
  cp "$@" "$root/tmp/"
  # The root keeps no package lists, so apt installs the dependencies that
  # are there already and leaves out the Recommends (xdg-utils pulls some
  # 140 packages); the Depends must all be met by a minimal system.
  chroot "$root" sh -c 'apt-get install -y -q --no-install-recommends /tmp/*.deb' \
    >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; return 1; }
  rm -f "$root.log"
  chroot "$root" orv-launcher --version
  chroot "$root" orv-launcher --help >/dev/null
  local out rc=0
  out=$(chroot "$root" orv-devices) || rc=$?
  [ "$rc" = 1 ] && [ "$out" = "no supported modem attached" ] ||
    { echo "orv-devices in the clean $arch root: status $rc, [$out]"; return 1; }
  local multiarch=${arch/amd64/x86_64}-linux-gnu f
  for f in /usr/share/man/man1/orv-launcher.1.gz "/usr/lib/$multiarch/pkgconfig/orvdev.pc" \
    "/usr/lib/$multiarch/liborvdev.a" /usr/include/orvdev/ORVCDevMonitor.h \
    /usr/lib/udev/rules.d/90-orv-modem.rules /usr/lib/systemd/user/orv-launcher.service \
    /etc/xdg/autostart/orv-launcher-login.desktop \
    /usr/share/doc/orv-launcher/copyright /usr/share/doc/liborvdev-dev/changelog.gz \
    /usr/share/metainfo/org.example.orv_launcher.metainfo.xml; do
    [ -e "$root$f" ] || { echo "not installed in the $arch root: $f"; return 1; }
  done
  chroot "$root" systemd-analyze verify /usr/lib/systemd/user/orv-launcher.service
  echo "systemd-analyze verify: the user unit passes"
  chroot "$root" dpkg --purge orv-launcher-dbgsym orv-launcher liborvdev-dev >/dev/null
  [ ! -e "$root/usr/bin/orv-launcher" ] && [ ! -e "$root/usr/include/orvdev" ]
  echo "packages ($arch): install on a clean Debian 12 root, run, and purge"
}

# debian/tests against the built packages, in a fresh Debian 12 root
# (autopkgtest's chroot server: no VM, no daemon, no subordinate ids, so it
# runs where CI does). The root is made a mount point, for the user's
# test's private namespaces.
run_autopkgtest() {  # debs...
  local tarball root rc=0
  tarball=$(cached_root bookworm-autopkgtest.tar apt bookworm --variant=apt) || return 1
  root=$(mktemp -d "${tarball%/*}/autopkgtest.XXXXXX")
  tar -xf "$tarball" -C "$root"
  mount --bind "$root" "$root" && mount -t proc proc "$root/proc" && mount -t sysfs sys "$root/sys" &&
    mount --rbind /dev "$root/dev" || rc=$?
  [ $rc != 0 ] || autopkgtest -B --setup-commands='apt-get update' "$@" ./ -- chroot "$root" || rc=$?
  umount -R "$root" 2>/dev/null || umount -lR "$root"
  rm -rf --one-file-system "$root"
  return $rc
}

for arch in "${ARCHES[@]}"; do
  build_debs "$arch"
  for deb in "${DEBS[@]}"; do dpkg-deb --field "$deb" Package Architecture Depends; done
  lint_debs "${DEBS[@]}"
  trixie=$(cached_root trixie-root lintian trixie --variant=apt --include=lintian)
  lint_debs --root "$trixie" "${DEBS[@]}"
  install_test "$arch" "${DEBS[@]}"
  [ "$arch" != amd64 ] || run_autopkgtest "${DEBS[@]}"
done
