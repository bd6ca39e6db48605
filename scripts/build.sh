#!/bin/bash
# SPDX-License-Identifier: MIT
# Configures and builds into ${BUILD_DIR:-build}; extra arguments go to cmake.
# Under sudo, the tree stays the invoking user's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
BUILD=${BUILD_DIR:-build}
trap 'return_to_user "$BUILD"' EXIT
cmake -S . -B "$BUILD" "$@"
cmake --build "$BUILD" -j"$(nproc)"
