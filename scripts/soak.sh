#!/bin/bash
# SPDX-License-Identifier: MIT
# Soak test: memory and descriptors must stay flat while the launcher waits.
#   scripts/soak.sh [PASSES] [SECONDS]     (defaults 100000 and 60)
# 1. PASSES passes of the modem wait and of the interface wait, in process
#    (tests/soak/soak.cpp), with a hard check.
# 2. As root: the real orv-launcher in private namespaces, SECONDS in its
#    modem wait (30 other USB devices) and SECONDS in its interface wait (a
#    modem without a profiled interface), its RSS and descriptors read from
#    /proc at the start and the end of each, with a hard check.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
PASSES=${1:-100000}
SECS=${2:-60}

# shellcheck source=../tests/e2e/world.sh
. tests/e2e/world.sh
if [ "${ORV_WORLD_INNER:-}" != 1 ]; then
  [ -x "$BUILD/tests/orv_soak" ] || scripts/build.sh >/dev/null
  "$BUILD/tests/orv_soak" "$PASSES"
fi
WORLD_REFUSED=0 enter_world "$@"  # the launcher part, where it can run

LOGSINK=$BUILD/tests/orv_logsink
setup_world
other_devices 30

"$BUILD/orv-launcher" http://192.0.2.1 >"$WORK/stdout" &
pid=$!
on_exit 'kill "$pid" 2>/dev/null || true'
# Every pass holds a descriptor or two for a moment: the fewest of many
# looks are the ones it keeps.
sample() {  # -> "rss-KiB descriptors"
  local fds least=
  for _ in $(seq 20); do
    fds=$(ls "/proc/$pid/fd" | wc -l)
    if [ -z "$least" ] || [ "$fds" -lt "$least" ]; then least=$fds; fi
    sleep 0.01
  done
  echo "$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status") $least"
}
measure() {  # what
  local before after start
  sleep 1
  before=$(sample)
  start=$(date +%s%N)
  sleep "$SECS"
  after=$(sample)
  ELAPSED_MS=$((($(date +%s%N) - start) / 1000000))
  echo "launcher, $1: RSS KiB and descriptors $before at the start, $after after ${ELAPSED_MS} ms"
  # shellcheck disable=SC2086
  set -- $before $after
  if [ $(($3 - $1)) -gt 64 ] || [ "$2" != "$4" ]; then
    echo "soak: the launcher's memory or descriptors grew; its descriptors now:"
    ls -l "/proc/$pid/fd" || true
    exit 1
  fi
}

measure "modem wait (at most one pass a millisecond)"
unprofiled_modem
sleep 0.5
# Each pass ends in one sleep, that is one voluntary context switch.
switches() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$pid/status"; }
before=$(switches)
measure "interface wait"
echo "launcher, interface wait: $(($(switches) - before)) passes in ${ELAPSED_MS} ms"
echo "soak: flat"
