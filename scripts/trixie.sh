#!/bin/bash
# SPDX-License-Identifier: MIT
# Debian 13 as a new user meets it, in a Debian 13 root kept under
# /var/tmp/orv-launcher (the one lintian 13 runs in): a copy of the
# checkout runs the README's two commands as written (dependencies, build
# with warnings as errors, the demo, every test, none skipped), then
# scripts/package.sh builds the amd64 packages there, against Debian 13's
# own libraries and checked by its own lintian, into
# build-deb-trixie-amd64/, for the VM test's Debian 13 guests. Root only.
#   scripts/trixie.sh             all of it
#   scripts/trixie.sh --package   the packages alone
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
. scripts/debian-root.sh
need mmdebstrap
[ "$(id -u)" = 0 ] || { echo "trixie.sh: needs root (mmdebstrap, chroot)" >&2; exit 1; }
ROOT=$(cached_root trixie-root lintian trixie --variant=apt --include=lintian)
SRC=/root/orv-launcher
OUT=build-deb-trixie-amd64

# The end-to-end tests' namespaces want the root to be a mount point.
umount -R "$ROOT" 2>/dev/null || true
mount --bind "$ROOT" "$ROOT" && mount -t proc proc "$ROOT/proc" &&
  mount -t sysfs sys "$ROOT/sys" && mount --rbind /dev "$ROOT/dev"
trap 'umount -R "$ROOT" 2>/dev/null || umount -lR "$ROOT"' EXIT
cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"  # apt fetches from the same mirror
rm -rf "${ROOT:?}$SRC" && mkdir -p "$ROOT$SRC"
tar --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C "$ROOT$SRC"

in_root() {  # command line, run in the copy as a root shell there runs it
  echo "== Debian 13: $1"
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    CI="${CI:-}" bash -c "cd $SRC && $1"
}

if [ "${1:-}" != --package ]; then
  # The quick start's two commands, the indented lines of its section.
  mapfile -t commands < <(sed -n '/^## Quick start/,/^## [^Q]/p' README.md | sed -n 's/^    //p')
  [ ${#commands[@]} = 2 ] || { echo "trixie.sh: the README's quick start has ${#commands[@]} commands, not 2" >&2; exit 1; }
  log=$(mktemp)
  in_root "${commands[0]}"
  in_root "${commands[1]}" | tee "$log"
  if grep -q 'tests skipped' "$log"; then
    rm -f "$log"
    echo "trixie.sh: tests were skipped on Debian 13" >&2
    exit 1
  fi
  rm -f "$log"
fi
in_root "scripts/install-deps.sh --pkg >/dev/null && scripts/package.sh amd64"
rm -rf "$OUT" && mv "$ROOT$SRC/build-deb-amd64" "$OUT"
return_to_user "$OUT"
echo "trixie.sh: Debian 13's packages are in $OUT/"
