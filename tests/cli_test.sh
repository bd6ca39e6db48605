#!/bin/bash
# SPDX-License-Identifier: MIT
# Command-line behaviour of orv-launcher and orv-devices over a fake tree:
#   cli_test.sh LAUNCHER DEVICES
set -u
LAUNCHER=$1 DEVICES=$2
SYS=$(mktemp -d /tmp/orv-cli.XXXXXX)
trap 'kill "$WATCHER" 2>/dev/null; rm -rf "$SYS"' EXIT
WATCHER=
# shellcheck source=e2e/world.sh
. "$(dirname "$0")/e2e/world.sh"
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
expect() {  # what status-expected command...
  local what=$1 want=$2 out rc
  shift 2
  out=$("$@" 2>&1)
  rc=$?
  [ "$rc" = "$want" ] || fail "$what: status $rc, expected $want"
  OUT=$out
}
has() { grep -qF -- "$2" <<<"$OUT" || fail "$1: no [$2] in: $OUT"; }

expect "launcher --help" 0 "$LAUNCHER" --help
has "launcher --help" "Usage: orv-launcher [--user-unit] ADDRESS"
expect "launcher -h" 0 "$LAUNCHER" -h
expect "launcher --version" 0 "$LAUNCHER" --version
[[ $OUT =~ ^orv-launcher\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "launcher --version: [$OUT]"
expect "devices --version" 0 "$DEVICES" --version
expect "devices --help" 0 "$DEVICES" --help
has "devices --help" "--watch"
expect "devices, bad argument" 2 "$DEVICES" --nonsense
expect "devices, two modes" 2 "$DEVICES" --check --session
if [ "$(id -u)" = 0 ]; then
  expect "devices --session as root" 1 "$DEVICES" --session
  has "devices --session" "no desktop session: uid 0 is a system account"
fi

# On a terminal, and only there, the launcher says what it waits for.
expect "launcher on a terminal" 124 script -qec "timeout 1 $LAUNCHER http://192.0.2.1" /dev/null
has "launcher on a terminal" "waiting for an ORV LTE modem (2f71:0151, 2f71:0207),"
expect "launcher without a terminal" 124 timeout 1 "$LAUNCHER" http://192.0.2.1
[ -z "$OUT" ] || fail "launcher without a terminal wrote: [$OUT]"

make_tree
plain_usb_tree
expect "devices, none attached" 1 "$DEVICES" --sysfs-root "$SYS"
[ "$OUT" = "no supported modem attached" ] || fail "none attached: [$OUT]"
# The unit's start condition: a "no" that is neither success (1) nor failure.
expect "unit condition, none attached" 3 "$DEVICES" --unit-condition --sysfs-root "$SYS"

full_modem
expect "devices, modem attached" 0 "$DEVICES" --sysfs-root "$SYS"
[ "$OUT" = "15  ORV LTE MODEM  2f71:0151  $SYS/bus/usb/devices/1-1
    type 6  MI 00  port usb0" ] || fail "listing: [$OUT]"

expect "devices --check, honouring --sysfs-root" 1 "$DEVICES" --check --sysfs-root "$SYS"
has "devices --check" "[ok] modem: ORV LTE MODEM, 2f71:0151, $SYS/bus/usb/devices/1-1"

# --watch: unplug, plug, then SIGINT; each change is one line.
WATCH_OUT=$SYS/watch.out
"$DEVICES" --watch --sysfs-root "$SYS" >"$WATCH_OUT" 2>&1 &
WATCHER=$!
wait_for() {  # text
  wait_until 5 grep -qF -- "$1" "$WATCH_OUT" || fail "--watch printed no [$1]: $(cat "$WATCH_OUT")"
}
wait_for "watching"
unplug_modem
wait_for "1004 removal"
full_modem
wait_for "1001 arrival"
kill -INT "$WATCHER"
wait "$WATCHER"
rc=$?
WATCHER=
[ "$rc" = 0 ] || fail "--watch ended with status $rc"
codes=$(grep -oE '  100[0-9] [a-z ]+$' "$WATCH_OUT" | tr -s ' ')
[ "$codes" = " 1004 removal
 1001 arrival" ] || fail "--watch codes: [$codes]"

[ "$FAILED" = 0 ] && echo "PASS" || exit 1
