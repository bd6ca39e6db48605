#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the scan benchmarks and prints the Performance table (Markdown): for
# each tree size the time of one pass of ours, the floor and libudev, the
# ratios, and the system calls of one pass (strace). Root, for libudev's
# private /sys; elsewhere its column says skipped.
#   bench/report.sh [MIN_TIME_SECONDS]      (default 0.5; CI's smoke run: 0.01)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need strace
BUILD=${BUILD_DIR:-build}
MIN_TIME=${1:-0.5}
BENCH=$BUILD/bench/orv_bench
need_bench "$BUILD"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

"$BENCH" --benchmark_min_time="$MIN_TIME" --benchmark_format=csv >"$T/csv" 2>"$T/err" ||
  { cat "$T/err"; exit 1; }

# Microseconds of one pass, or "-" when the benchmark was skipped or not
# built (libudev's, without libudev-dev).
us() {
  awk -F, -v n="\"$1\"" '$1 == n { f = 1; if ($9 == "true") print "-"; else printf "%.1f", $3 / 1000 }
    END { if (!f) print "-" }' "$T/csv"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
syscalls() {  # ours|floor devices
  if command -v strace >/dev/null && strace -f -o "$T/st" "$BENCH" --one-pass "$1" "$2" 2>/dev/null; then
    awk '/getppid/ { n++; next } n == 1' "$T/st" | wc -l
  else
    echo "-"
  fi
}

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, Linux $(uname -r)"
echo
echo "| devices | ours, µs | floor, µs | libudev, µs | ours/floor | ours/libudev | syscalls ours | syscalls floor |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in 1 10 30 100 1000; do
  ours=$(us "BM_Ours_Monitor/$n")
  floor=$(us "BM_Floor/$n")
  udev=$(us "BM_Libudev/$n")
  echo "| $n | $ours | $floor | $udev | $(ratio "$ours" "$floor") | $(ratio "$ours" "$udev") | $(syscalls ours "$n") | $(syscalls floor "$n") |"
done
echo
echo "Interface query on a modem with 4 interfaces: $(us BM_Ours_Interfaces) µs."
