#!/bin/bash
# SPDX-License-Identifier: MIT
# Static analysis and format check; any finding fails.
#   scripts/lint.sh            clang-tidy, cppcheck, clang-format on all files
#   scripts/lint.sh BASE-REV   clang-format only on the files changed since BASE-REV
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need clang-tidy cppcheck clang-format git
BUILD=${BUILD_DIR:-build}
SOURCES=(devlib/*.cpp desktop/*.cpp launcher/*.cpp page/*.cpp tools/*.cpp testsupport/*.cpp tests/*.cpp tests/*/*.cpp bench/*.cpp)

cmake -S . -B "$BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

echo "== clang-tidy"
clang-tidy --quiet -p "$BUILD" "${SOURCES[@]}" 2> >(grep -v "warnings generated" >&2)

echo "== cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 \
  --library=googletest --library=posix --inline-suppr --error-exitcode=1 \
  --suppressions-list=.cppcheck-suppressions --quiet \
  -I devlib -I desktop -I launcher -I page -I testsupport -I "$BUILD/generated" devlib desktop launcher page tools \
  testsupport tests bench

echo "== clang-format"
if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if [ ${#files[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${files[@]}"
fi
echo "lint: no findings"
