#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes 32-bit x86 programs run on this machine. Where the kernel refuses
# them (some virtual machines do, whatever their configuration says), the
# kernel is told to run them under qemu-i386 (binfmt_misc, root only). The
# P flag keeps each program's own argv[0].
set -euo pipefail
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe/p.c"
gcc -m32 "$probe/p.c" -o "$probe/p"
misc=/proc/sys/fs/binfmt_misc
if "$probe/p" 2>/dev/null; then
  if [ -e "$misc/orv-i386" ]; then how="under qemu-i386"; else how=natively; fi
  echo "32-bit x86 programs run $how"
  exit 0
fi
qemu=$(command -v qemu-i386)
[ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc"
if [ ! -e "$misc/orv-i386" ]; then
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":orv-i386:M::$magic:$mask:$qemu:P" >"$misc/register"
fi
"$probe/p"
echo "32-bit x86 programs run under $qemu"
