# SPDX-License-Identifier: MIT
# 32-bit x86 Linux on an x86-64 Debian host, with Debian's cross compiler
# (crossbuild-essential-i386; it and g++-multilib exclude each other) and
# the i386 libraries (libsystemd-dev:i386, pkgconf:i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE i686-linux-gnu-pkg-config)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ORV_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from /usr/src/googletest")
