#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: unit tests, and the end-to-end tests of the
# real binary (these need root; elsewhere they skip, except under CI=true).
# The real-system test in a VM takes minutes: scripts/vm-test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" -LE vm
