#!/bin/bash
# SPDX-License-Identifier: MIT
# memcheck over the unit tests and over two end-to-end runs of the launcher
# up to the opener: no invalid access, no leak, and no descriptor but 0, 1
# and 2 open at exit. The end-to-end part needs root, like the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need valgrind
BUILD=${BUILD_DIR:-build}
scripts/build.sh
OUT=$PWD/$BUILD/valgrind
rm -rf "$OUT"
mkdir -p "$OUT"
VG=(valgrind --error-exitcode=99 --leak-check=full
  --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --track-fds=yes)

# No process may end holding a descriptor that it opened itself; those
# inherited from whoever started it are not its own (valgrind marks them).
# Processes that replaced themselves (the opener's child) have no report.
check_fds() {
  local log bad=0 open
  for log in "$OUT"/*.log; do
    grep -q 'FILE DESCRIPTORS' "$log" || continue
    open=$(awk '/== Open / { line = $0; getline; if ($0 !~ /inherited from parent/) print line }' "$log")
    if [ -n "$open" ]; then
      echo "descriptors left open at exit ($log):"
      echo "$open"
      bad=1
    fi
  done
  return $bad
}

echo "== unit tests under memcheck"
"${VG[@]}" --log-file="$OUT/unit.%p.log" "$BUILD/tests/orv_tests" --gtest_brief=1 ||
  { cat "$OUT"/unit.*.log; exit 1; }

# A configured address, and the modem's gateway read over rtnetlink.
for scenario in present gateway; do
  echo "== orv-launcher under memcheck, end to end: $scenario"
  ORV_E2E_WRAPPER="${VG[*]} --log-file=$OUT/launcher.%p.log" \
    bash tests/e2e/e2e.sh "$BUILD/orv-launcher" "$BUILD/tests/orv_logsink" \
    "$BUILD/tests/xdg_open_stub" $scenario ||
    { cat "$OUT"/launcher.*.log; exit 1; }
done

check_fds
echo "valgrind: no errors, no leaks, no descriptors left open"
