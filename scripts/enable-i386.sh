#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes 32-bit x86 programs run on this machine, also inside a chroot of an
# i386 Debian root. Where the kernel refuses them (some virtual machines
# do, whatever their configuration says), the kernel is told to run them
# under qemu-i386-static (binfmt_misc, root only): flag P keeps each
# program's own argv[0], flag F opens the emulator now, so that it works in
# a chroot that has none.
set -euo pipefail
. "$(dirname "$0")/need.sh"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe/p.c"
i686-linux-gnu-gcc "$probe/p.c" -o "$probe/p" 2>/dev/null ||
  { echo "enable-i386.sh: i686-linux-gnu-gcc fails; scripts/install-deps.sh --ci installs crossbuild-essential-i386" >&2; exit 1; }
misc=/proc/sys/fs/binfmt_misc
entry=$misc/orv-i386
[ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
if [ -e "$entry" ] && ! grep -q '^flags: .*F' "$entry"; then
  echo -1 >"$entry"  # an older registration, not usable in a chroot
fi
if "$probe/p" 2>/dev/null; then
  if [ -e "$entry" ]; then how="under qemu-i386"; else how=natively; fi
  echo "32-bit x86 programs run $how"
  exit 0
fi
need qemu-i386-static
qemu=$(command -v qemu-i386-static)
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":orv-i386:M::$magic:$mask:$qemu:PF" >"$misc/register"
"$probe/p"
echo "32-bit x86 programs run under $qemu"
