#!/bin/bash
# SPDX-License-Identifier: MIT
# Configures and builds into ${BUILD_DIR:-build}; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" "$@"
cmake --build "$BUILD" -j"$(nproc)"
