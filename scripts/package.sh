#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages orv-launcher and liborvdev-dev, with Debian's
# build flags, into build-deb-ARCH/, and runs lintian on each, failing on
# any error or warning. i386 is built on an amd64 machine (g++-multilib).
#   scripts/package.sh [ARCH...]   default: amd64 i386
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need cpack dpkg-buildflags lintian
export DEB_BUILD_MAINT_OPTIONS=hardening=+all

build_debs() {  # arch -> DEBS (the two packages)
  local arch=$1 dir=build-deb-$1 args=()
  [ "$arch" = i386 ] && args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake)
  rm -rf "$dir"
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF -DORV_WERROR=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" >/dev/null
  (cd "$dir" && cpack -G DEB >/dev/null)
  DEBS=("$dir"/orv-launcher_*_"$arch".deb "$dir"/liborvdev-dev_*_"$arch".deb)
}

check_lintian() {  # debs...
  local deb
  for deb in "$@"; do
    echo "== lintian ${deb##*/} ($(stat -c %s "$deb") bytes)"
    local out rc=0
    out=$(lintian --fail-on error,warning "$deb" 2>&1) || rc=$?
    grep -v 'running with root privileges' <<<"$out" || true
    [ "$rc" = 0 ] || { echo "lintian: errors or warnings in ${deb##*/}"; return 1; }
    echo "lintian: no errors, no warnings"
  done
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0  # sourced: the functions only
ARCHES=("$@")
[ ${#ARCHES[@]} -gt 0 ] || ARCHES=(amd64 i386)
for arch in "${ARCHES[@]}"; do
  build_debs "$arch"
  check_lintian "${DEBS[@]}"
done
