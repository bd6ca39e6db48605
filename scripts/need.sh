# SPDX-License-Identifier: MIT
# Source it. `need TOOL...` and `need_bench BUILD-DIR` end the script, saying
# how to install it, when a tool that only CI's extra runs use is missing.
need() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing "$tool"; done
}
need_bench() {
  [ -x "$1/bench/orv_bench" ] || scripts/build.sh >/dev/null
  [ -x "$1/bench/orv_bench" ] || missing "Google Benchmark"
}
missing() {
  echo "${0##*/}: $1 is missing; scripts/install-deps.sh --ci installs it" >&2
  exit 1
}
