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
# Under sudo, what the script made in the checkout goes back to the user who
# ran sudo, whose own builds must still write there.
return_to_user() {  # paths...
  [ "$(id -u)" = 0 ] && [ -n "${SUDO_UID:-}" ] || return 0
  chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$@" 2>/dev/null || true
}
