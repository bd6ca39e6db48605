#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages orv-launcher and liborvdev-dev (and their
# -dbgsym) from debian/ with dpkg-buildpackage into build-deb-ARCH/, and
# runs lintian on each, failing on any error or warning. i386 is a cross
# build (crossbuild-essential-i386, libsystemd-dev:i386, libstdc++6:i386 for
# dpkg-shlibdeps, pkgconf:i386).
# Needs dpkg-dev, debhelper, lintian and the Build-Depends (dpkg-checkbuilddeps
# names any missing); the unit tests run at build time unless
# DEB_BUILD_OPTIONS=nocheck.
#   scripts/package.sh [ARCH...]   default: amd64 i386
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
. scripts/debian-root.sh
need dpkg-buildpackage dh lintian

build_debs() {  # arch -> DEBS (every package built)
  local arch=$1 dir=build-deb-$1 args=(-us -uc -b) opts=${DEB_BUILD_OPTIONS:-} out
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    args+=(-a "$arch" -Pnocheck) opts="nocheck $opts"  # a cross build runs no tests
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  # dpkg-buildpackage writes beside the source tree, and dh builds inside
  # it: a copy keeps both out of the checkout, which stays the user's.
  out=$(mktemp -d)
  mkdir "$out/src"
  tar --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C "$out/src"
  (cd "$out/src" && DEB_BUILD_OPTIONS=$opts dpkg-buildpackage "${args[@]}") >"$dir/build.log" 2>&1 ||
    { tail -40 "$dir/build.log"; rm -rf "$out"; return 1; }
  mv "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes "$dir/"
  rm -rf "$out"
  return_to_user "$dir"
  DEBS=("$dir"/*.deb)
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0  # sourced: the functions only
ARCHES=("$@")
[ ${#ARCHES[@]} -gt 0 ] || ARCHES=(amd64 i386)
for arch in "${ARCHES[@]}"; do
  build_debs "$arch"
  lint_debs "${DEBS[@]}"
done
