#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
# Build and tests (xdg-utils for the real opener's test); then the 32-bit
# build (g++-multilib, and qemu-user-static where the kernel won't run
# 32-bit programs), valgrind, static analysis, the Debian packages with
# lintian and their clean-root install tests (mmdebstrap, arch-test), and
# the benchmarks.
apt-get install -y --no-install-recommends \
  cmake make g++ libgtest-dev googletest iproute2 util-linux mount coreutils \
  diffutils gawk git pkg-config desktop-file-utils xdg-utils \
  g++-multilib qemu-user-static valgrind clang-tidy clang-format cppcheck \
  dpkg-dev mmdebstrap arch-test lintian libbenchmark-dev libudev-dev strace
