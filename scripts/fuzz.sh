#!/bin/bash
# SPDX-License-Identifier: MIT
# Fuzzes the library with sysfs trees for a bounded time (default 60 s),
# starting from the corpus in tests/fuzz/corpus, under ASan and UBSan.
# Any finding fails; it is left in build-fuzz/findings/ to become a test
# (copy it into tests/fuzz/corpus, where fuzz_replay runs it every build).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need clang clang++
SECONDS_=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d /tmp/orv-fuzz-corpus.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp tests/fuzz/corpus/* "$work/"
mkdir -p build-fuzz/findings
set +e
build-fuzz/tests/sysfs_tree_fuzzer -max_total_time="$SECONDS_" -timeout=10 \
  -max_len=2048 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ "$work" >"$work.log" 2>&1
status=$?
set -e
grep -E '^(stat::|==[0-9]+==|SUMMARY|invariant)' "$work.log" || true
rm -f "$work.log"
echo "corpus: $(ls "$work" | wc -l) inputs ($(ls tests/fuzz/corpus | wc -l) seeds)"
if [ "$status" != 0 ] || [ -n "$(ls build-fuzz/findings)" ]; then
  echo "fuzz: findings in build-fuzz/findings/"
  exit 1
fi
echo "fuzz: no findings"
