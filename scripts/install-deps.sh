#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
# Build and tests; then the 32-bit build (g++-multilib, and qemu-user where
# the kernel won't run 32-bit programs), valgrind, static analysis, and the
# Debian package with its clean-root install test, and the benchmarks.
apt-get install -y --no-install-recommends \
  cmake make g++ libgtest-dev googletest iproute2 util-linux mount coreutils \
  diffutils gawk git pkg-config desktop-file-utils xdg-utils \
  g++-multilib qemu-user valgrind clang-tidy clang-format cppcheck \
  dpkg-dev mmdebstrap libbenchmark-dev libudev-dev strace
