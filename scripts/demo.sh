#!/bin/bash
# SPDX-License-Identifier: MIT
# Try orv-launcher on a machine without a modem (as root):
#   sudo scripts/demo.sh [ADDRESS]
# Runs the real program in private mount and network namespaces against a
# simulated modem, as the end-to-end tests do: shows its log lines as they
# arrive, plugs the modem in after a second, brings its link up with the
# gateway 192.0.2.1, and shows what the (stand-in) xdg-open was started
# with: the modem's own page, as the package opens it, unless ADDRESS is
# given. Then a LAN that the kernel prefers for that gateway, and what
# orv-devices --check says of it. Leaves nothing behind.
# ORV_LAUNCHER, ORV_LOGSINK and ORV_OPENER_STUB name other builds of the
# three programs (the package's test: the installed launcher).
set -euo pipefail
cd "$(dirname "$0")/.."
ADDRESS=${1:---gateway}
BUILD=${BUILD_DIR:-build}
LAUNCHER=${ORV_LAUNCHER:-$BUILD/orv-launcher}
LOGSINK=${ORV_LOGSINK:-$BUILD/tests/orv_logsink}
STUB=${ORV_OPENER_STUB:-$BUILD/tests/xdg_open_stub}

# shellcheck source=../tests/e2e/world.sh
. tests/e2e/world.sh
if [ "${ORV_WORLD_INNER:-}" != 1 ] && [ "$(id -u)" = 0 ]; then
  if [ ! -x "$LAUNCHER" ] || [ ! -x "$LOGSINK" ] || [ ! -x "$STUB" ]; then
    scripts/build.sh >/dev/null
  fi
fi
WORLD_REFUSED=1 enter_world "$@"

say() { printf '\n==> %s\n' "$*"; }

setup_world
install_opener "$STUB"
veth usb0  # no address yet

say "orv-launcher '$ADDRESS'   (no modem plugged in yet)"
ORV_OPENER_RECORD=$WORK/opener "$LAUNCHER" "$ADDRESS" >"$WORK/stdout" &
launcher=$!
# The log as it arrives, until the launcher has ended.
tail --pid="$launcher" -s 0.2 -n +1 -F "$WORK/log" 2>/dev/null |
  while IFS=$'\t' read -r _ _ tag msg; do printf '  syslog  %s: %s\n' "$tag" "${msg%\\n}"; done &
follower=$!

sleep 1
say "plugging the modem in: 2f71:0151 on bus 1, device 5, network interface usb0 (link down)"
full_modem "down$NL"
sleep 3
say "the link comes up and gets the address 192.0.2.2, with the gateway 192.0.2.1"
set_state "up$NL"
ip addr add 192.0.2.2/24 dev usb0 && link_up usb0 192.0.2.1
say "(orv-launcher waits 5 seconds before it opens the address)"

set +e
wait "$launcher"
status=$?
set -e
wait_until 5 grep -q '^end$' "$WORK/opener" 2>/dev/null || true
wait "$follower" || true
kill "$SINK" 2>/dev/null || true

say "orv-launcher ended with status $status (1: the address was handed over); its standard output:"
sed 's/^/  /' "$WORK/stdout"
say "/usr/bin/xdg-open (a stand-in here) was started with:"
if ! grep '^argv' "$WORK/opener" 2>/dev/null | sed 's/^/  /'; then
  echo "  nothing: it was not started" >&2
  exit 1
fi

say "a LAN on the modem's subnet, which the kernel prefers for 192.0.2.1: the page would be another network's, so nothing opens:"
veth lan0 192.0.2.50 && link_up lan0 && ip route add 192.0.2.1/32 dev lan0
check=$("$(dirname "$LAUNCHER")/orv-devices" --check) || true  # 1: nothing would open
grep '^\[no\] address' <<<"$check" | sed 's/^/  /'
echo "  (the launcher logs this reason, and tells the person in front in a notification)"
