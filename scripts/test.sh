#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: unit tests, and the end-to-end tests of the
# real binary (these need root and namespaces; elsewhere they skip, except
# under CI=true). The real-system test in a VM takes minutes:
# scripts/vm-test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
scripts/build.sh
log=$(mktemp)
trap 'rm -f "$log"; return_to_user "${BUILD_DIR:-build}"' EXIT  # ctest writes there too
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" -LE vm | tee "$log"
# ctest counts a skipped test as passed: say so, and why.
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
if [ "$skipped" != 0 ]; then
  # shellcheck source=../tests/e2e/world.sh
  why=$(. tests/e2e/world.sh && world_refusal)
  echo "test.sh: $skipped tests skipped, not passed: ${why:-see the lines marked Skipped above}"
fi
