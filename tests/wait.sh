# SPDX-License-Identifier: MIT
# Source it: the one wait of the end-to-end and VM tests. True once the
# command is, tried every WAIT_STEP seconds (default 0.2) for SECONDS at
# the most.
wait_until() {  # seconds command...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep "${WAIT_STEP:-0.2}"
  done
}
