#!/bin/bash
# SPDX-License-Identifier: MIT
# CPU used while orv-launcher waits, beside the floor at the same 1 ms rate:
# SECONDS (default 10) in the modem wait (30 USB devices, none supported)
# and SECONDS in the interface wait (a modem without a profiled interface),
# in private namespaces with the tree on a tmpfs /sys. Root only.
#   bench/wait_cpu.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
SECS=${1:-10}

# shellcheck source=../tests/e2e/world.sh
. tests/e2e/world.sh
# shellcheck source=../scripts/need.sh
. scripts/need.sh
[ "${ORV_WORLD_INNER:-}" = 1 ] || [ "$(id -u)" != 0 ] || need_bench "$BUILD"
WORLD_REFUSED=1 enter_world "$@"

LOGSINK=$BUILD/tests/orv_logsink
setup_world
other_devices 30
TICK=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system
cpu_of_launcher() {  # what
  local t0 t1 start
  sleep 1
  t0=$(ticks "$pid")
  start=$(date +%s%N)
  sleep "$SECS"
  t1=$(ticks "$pid")
  awk -v d=$((t1 - t0)) -v hz="$TICK" -v ns=$(($(date +%s%N) - start)) -v w="$1" \
    'BEGIN { printf "orv-launcher %s wait: CPU %.2f%% of one core\n", w, 100 * d / hz / (ns / 1e9) }'
}

"$BUILD/orv-launcher" http://192.0.2.1 >/dev/null &
pid=$!
on_exit 'kill "$pid" 2>/dev/null || true'
cpu_of_launcher modem
"$BUILD/bench/orv_bench" --floor-wait modem "$SECS" /sys

unprofiled_modem
cpu_of_launcher interface
"$BUILD/bench/orv_bench" --floor-wait interface "$SECS" /sys
