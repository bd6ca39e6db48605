# SPDX-License-Identifier: MIT
# 32-bit x86 Linux on an x86-64 Debian host (needs g++-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
# The host's libraries are 64-bit: build GoogleTest from its sources.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ORV_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from /usr/src/googletest")
