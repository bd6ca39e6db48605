#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs, on Debian 12 or 13 as root, what building and testing need:
#   scripts/install-deps.sh         the build and the tests
#   scripts/install-deps.sh --pkg   what scripts/package.sh needs for this
#                                   machine's architecture
#   scripts/install-deps.sh --ci    also what only CI's extra runs need: the
#                                   32-bit build, valgrind, static analysis,
#                                   the Debian packages, fuzzing, benchmarks,
#                                   the real-system test in a VM
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# The build, the unit tests, and the end-to-end tests' namespaces, veths,
# the real xdg-open and a private session bus.
packages=(cmake make g++ libgtest-dev googletest pkg-config libsystemd-dev libmnl-dev iproute2 util-linux
  mount coreutils diffutils gawk desktop-file-utils xdg-utils dbus-daemon)
case "${1:-}" in
  "") ;;
  --pkg) packages=(build-essential dpkg-dev debhelper lintian cmake pkgconf libsystemd-dev libmnl-dev
    libgtest-dev) ;;
  --ci)
    dpkg --add-architecture i386
    packages+=(crossbuild-essential-i386 libsystemd-dev:i386 libmnl-dev:i386 libstdc++6:i386 pkgconf:i386  # 32-bit, cross
      qemu-user-static  # 32-bit programs emulated where the kernel refuses them
      valgrind clang clang-tidy clang-format cppcheck git  # memcheck, fuzzing, lint
      dpkg-dev debhelper lintian mmdebstrap arch-test autopkgtest  # packages, clean roots, autopkgtest
      libbenchmark-dev libudev-dev strace  # benchmarks
      qemu-system-x86 e2fsprogs python3)  # the real-system test's Debian guests, QMP
    ;;
  *) echo "usage: $0 [--pkg | --ci]" >&2; exit 2 ;;
esac
# A mirror in the middle of a sync fails the update for a while: try again,
# then go on with the lists there are (the install says what is missing).
for try in 1 2 3 4 5 6; do
  apt-get update && break
  if [ $try = 6 ]; then
    echo "install-deps.sh: apt-get update failed $try times; going on with the lists there are" >&2
  else
    sleep 30
  fi
done
# Without one architecture's security list, a library of both (Multi-Arch:
# same) has no version common to both but the release's own.
apt-get install -y --no-install-recommends "${packages[@]}" || {
  echo "install-deps.sh: trying again with the release's own versions first" >&2
  apt-get install -y --no-install-recommends -t "$(. /etc/os-release && echo "$VERSION_CODENAME")" \
    "${packages[@]}"
}
