# SPDX-License-Identifier: MIT
# Source it; `need TOOL...` ends the script, saying how to install what is
# missing, when a tool that only CI's extra runs use is not there.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "${0##*/}: $tool is missing; scripts/install-deps.sh --ci installs it" >&2
    exit 1
  done
}

# The benchmark binary, built if it can be; Google Benchmark and libudev
# come with --ci.
need_bench() {  # build-dir
  [ -x "$1/bench/orv_bench" ] || scripts/build.sh >/dev/null
  [ -x "$1/bench/orv_bench" ] && return 0
  echo "${0##*/}: no benchmarks built; scripts/install-deps.sh --ci installs Google Benchmark" >&2
  exit 1
}
