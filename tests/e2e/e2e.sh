#!/bin/bash
# SPDX-License-Identifier: MIT
# End-to-end test of the built orv-launcher, one scenario per call:
#   e2e.sh LAUNCHER LOGSINK OPENER_STUB SCENARIO
# Runs in private mount and network namespaces: a tmpfs /sys holds a fake
# USB tree, a veth "usb0" holds a documentation address (192.0.2.0/24, no
# traffic sent), a datagram socket at /dev/log collects the syslog lines and
# a recording stub stands at /usr/bin/xdg-open on an overlay of /usr/bin.
# Needs root; skips (status 77) elsewhere, but fails when CI=true.
set -u

LAUNCHER=$1 LOGSINK=$2 STUB=$3 SCENARIO=$4

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=world.sh
. "$HERE/world.sh"

enter_world "$@"

set -e
# No session bus but a scenario's own: nothing reaches the caller's desktop.
unset XDG_RUNTIME_DIR
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/session-bus
ADDRESS='http://192.0.2.1/index.html?a=1&b=two words'
BANNER='tttttttttttttttttttttttttttttttt\n'
FAILED=0

# Only 0, 1 and 2 reach the launcher, so that any other descriptor the
# opener holds is the launcher's leak.
run_launcher() {  # args...
  set +e
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    # ORV_E2E_WRAPPER: a command to run the launcher under (valgrind).
    # INVOCATION_ID: as a shell inside any service passes it on; a run by
    # hand stays one.
    # shellcheck disable=SC2086
    INVOCATION_ID=5d1f1b6c3e0a4f6b9e1f0c2d3b4a5968 ORV_OPENER_RECORD=$WORK/opener exec timeout "${LAUNCH_TIMEOUT:-120}" \
      ${ORV_E2E_WRAPPER:-} "$LAUNCHER" "$@"
  ) </dev/null >"$WORK/stdout" 2>"$WORK/stderr"
  STATUS=$?
  set -e
}

logged() { M=$1 awk -F'\t' '$4 == ENVIRON["M"] { found = 1 } END { exit !found }' "$WORK/log"; }
recorded() { grep -q '^end$' "$1" 2>/dev/null; }

# Waits until the log holds the messages given (the run's last ones: the
# sink may still be reading) and stops the sink.
settle() {  # messages...
  local m
  for m in "$@"; do wait_until 5 logged "$m" || true; done
  kill "$SINK" 2>/dev/null || true
}
# The same once the opener has run (after the launcher may have ended).
settle_opened() {  # [its record]
  wait_until 5 recorded "${1:-$WORK/opener}" || true
  settle "${LAUNCHED[1]}"
}

# ---- checks ----

fail() { echo "FAIL: $*"; FAILED=1; }

# The log as "<priority> <message>" lines, messages escaped as the sink does.
log_lines() { cut -f2,4 "$WORK/log" | tr '\t' ' '; }
log_time() {  # first receipt time of a message
  M=$1 awk -F'\t' '$4 == ENVIRON["M"] { print $1; exit }' "$WORK/log"
}
expect_log() {  # expected lines (without priority 13 prefix: added)
  local tail=${LOG_TAIL:-+1} expected actual
  expected=$(printf '13 %s\n' "$@")
  actual=$(log_lines | tail -n "$tail")
  if [ "$expected" != "$actual" ]; then
    fail "log differs (lines: $tail)"
    diff <(echo "$expected") <(echo "$actual") || true
  fi
}
expect_log_tail() { LOG_TAIL=$# expect_log "$@"; }  # the last lines
expect_log_order() {  # lines that must appear in this order, others between
  local want=("$@") i=0 line
  while IFS= read -r line && [ "$i" -lt ${#want[@]} ]; do
    [ "$line" = "13 ${want[$i]}" ] && i=$((i + 1))
  done < <(log_lines)
  [ "$i" = ${#want[@]} ] || fail "log lacks [${want[$i]}] after the lines before it"
}
expect_eq() {  # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1: expected [$2], got [$3]"
  fi
}
expect_status() { expect_eq "exit status" "$1" "$STATUS"; }
expect_stdout() {  # exact printf format with no arguments
  local expected
  expected=$(printf "$1"; echo x)
  expect_eq "standard output" "$expected" "$(cat "$WORK/stdout"; echo x)"
}
expect_opener() {  # address
  [ -f "$WORK/opener" ] || { fail "the opener was not started"; return; }
  expect_eq "opener runs" 1 "$(grep -c '^argc' "$WORK/opener")"
  expect_eq "opener argc" "argc 2" "$(grep '^argc' "$WORK/opener")"
  expect_eq "opener argv[0]" "argv[0]=[xdg-open ]" "$(grep '^argv\[0\]' "$WORK/opener")"
  expect_eq "opener argv[1]" "argv[1]=[$1]" "$(grep '^argv\[1\]' "$WORK/opener")"
  # A wrapper's own descriptors (valgrind's log) reach the opener too.
  [ -n "${ORV_E2E_WRAPPER:-}" ] ||
    expect_eq "descriptors the opener inherited" "fds 0 1 2" "$(grep '^fds' "$WORK/opener")"
}
# Runs the launcher on the address (and ARGS) and expects it to end having
# opened it.
expect_opens() {  # [args...]
  run_launcher "$ADDRESS" "$@"
  settle_opened
  expect_status 1
  expect_opener "$ADDRESS"
}
expect_no_opener() { [ ! -e "$WORK/opener" ] || fail "the opener was started"; }
expect_gap_at_least() {  # seconds from-message to-message
  local from to
  from=$(log_time "$2"); to=$(log_time "$3")
  if [ -z "$from" ] || [ -z "$to" ]; then fail "no times for the pause"; return; fi
  awk -v a="$from" -v b="$to" -v s="$1" 'BEGIN { exit !(b - a >= s) }' ||
    fail "pause between [$2] and [$3] was $(awk -v a="$from" -v b="$to" 'BEGIN{print b-a}') s, less than $1 s"
}

# What every run with the modem found logs before its link wait.
MODEM_FOUND=('yes we have device \n' 'device name =ORV LTE MODEM\n'
  'device vid =2f71\n' 'device pid =0151\n' '======dddddd\n')
serve() { SERVE=("=======$1\\n" 'f=======00\n' "name = $1\\n"); }  # ifname -> SERVE
serve usb0
SERVE_USB0=("${SERVE[@]}")
LINK_UP=('huoqu zhuangtai up\n\n' 'Linux   _CheckConnection IP =192.0.2.2\n'
  'bRet = 1\n' 'zhunbei check connection  bRet = 1\n')
LAUNCHED=('zhunbei qi liulanqi\n' 'zhunbei qi liulanqi 111222  \n')
SCAN_LINE='Linux devmoniotor GetDeviceList dir name  1-1\n '
LINK_STDOUT='ecm name  =usb0\nLinux   _CheckConnection STATUS =up\n\n'

# ---- scenarios ----

scenario_noarg() {
  full_modem
  run_launcher
  settle "$BANNER"
  expect_status 0
  expect_stdout 'not enough!\n'
  expect_log "$BANNER"
  expect_no_opener
}

scenario_present() {
  full_modem
  veth usb0 192.0.2.2
  expect_opens "ignored second argument"
  expect_log "$BANNER" "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" "${LINK_UP[@]}" "${LAUNCHED[@]}"
  expect_stdout "$SCAN_LINE${LINK_STDOUT}argv = ${ADDRESS//%/%%}\\n"
  # The sink stamps a line when it reads it: on a loaded machine it may read
  # the first one late, and the 5 s pause then looks a little shorter.
  expect_gap_at_least 4.9 'zhunbei check connection  bRet = 1\n' 'zhunbei qi liulanqi\n'
}

# The network manager gives the address a moment after the driver made
# the interface, so the first link test fails.
scenario_plug_later() {
  veth usb0
  (sleep 1; full_modem; sleep 0.2; ip addr add 192.0.2.2/24 dev usb0) &
  expect_opens
  expect_log_order "$BANNER" 'no device \n' "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" 'bRet = 0\n'
  expect_log_tail "${LINK_UP[@]}" "${LAUNCHED[@]}"
}

scenario_interfaces_later() {
  modem_dir
  veth usb0
  (sleep 1; modem_interfaces; sleep 0.2; ip addr add 192.0.2.2/24 dev usb0) &
  expect_opens
  expect_log_order "$BANNER" "${MODEM_FOUND[@]}" 'no interface \n' "${SERVE_USB0[@]}" 'bRet = 0\n'
  expect_log_tail "${LINK_UP[@]}" "${LAUNCHED[@]}"
  expect_eq "first line of standard output" "${SCAN_LINE%\\n }" "$(head -n 1 "$WORK/stdout")"
  expect_eq "last line of standard output" "argv = $ADDRESS" "$(tail -n 1 "$WORK/stdout")"
}

scenario_unplug_during_wait() {
  unprofiled_modem
  (sleep 1; unplug_modem) &
  run_launcher "$ADDRESS"
  settle 'shebei bachu \n'
  expect_status 0
  expect_log "$BANNER" "${MODEM_FOUND[@]}" 'no interface \n' 'shebei bachu \n'
  expect_no_opener
}

# Link test lines: `fails` failing passes of the given lines, then success.
expect_link_retries() {  # failing-lines...
  local fails i expected=()
  fails=$(log_lines | grep -c '^13 bRet = 0\\n$' || true)
  [ "$fails" -ge 1 ] || fail "the link test never failed"
  for ((i = 0; i < fails; i++)); do
    expected+=("$@" 'bRet = 0\n' 'bRet == false\n')
  done
  expect_log "$BANNER" "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" "${expected[@]}" \
    "${LINK_UP[@]}" "${LAUNCHED[@]}"
  expect_gap_at_least 1.9 'bRet = 0\n' 'bRet == false\n'
}

scenario_link_down_then_up() {
  full_modem "down$NL"
  veth usb0 192.0.2.2
  (sleep 3; set_state "up$NL") &
  expect_opens
  expect_link_retries 'huoqu zhuangtai down\n\n'
}

scenario_address_later() {
  full_modem
  veth usb0
  (sleep 3; ip addr add 192.0.2.2/24 dev usb0) &
  expect_opens
  expect_link_retries 'huoqu zhuangtai up\n\n' 'Linux   _CheckConnection IP =\n'
}

scenario_no_opener() {
  full_modem
  veth usb0 192.0.2.2
  run_launcher "$ADDRESS"
  settle "${LAUNCHED[1]}" 'cannot start /usr/bin/xdg-open: No such file or directory\n'
  expect_status 4
  local tail
  tail=$(log_lines | tail -n 2 | sort)
  expect_eq "the last log lines" \
    "$(printf '%s\n' '11 cannot start /usr/bin/xdg-open: No such file or directory\n' \
      '13 zhunbei qi liulanqi 111222  \n' | sort)" "$tail"
  expect_eq "launch notices" 1 "$(log_lines | grep -c '111222' || true)"
  expect_eq "address lines" 1 "$(grep -c '^argv = ' "$WORK/stdout" || true)"
  expect_no_opener
}

# ---- the kernel's and udev's ways of presenting the modem ----

# Runs the launcher on a modem present from the start, and expects that it
# finds IFNAME at once and opens the address.
expect_served_at_once() {  # ifname
  LAUNCH_TIMEOUT=30 expect_opens
  serve "$1"
  expect_log "$BANNER" "${MODEM_FOUND[@]}" "${SERVE[@]}" "${LINK_UP[@]}" "${LAUNCHED[@]}"
}

# The driver's module takes 300 ms to load: the interface waits, empty.
scenario_driver_late() {
  veth usb0
  (sleep 0.5; modem_dir; DRIVER_DELAY=0.3 modem_interfaces; sleep 0.2
    ip addr add 192.0.2.2/24 dev usb0) &
  LAUNCH_TIMEOUT=30 expect_opens
  expect_log_order "$BANNER" 'no device \n' "${MODEM_FOUND[@]}" 'no interface \n' \
    "${SERVE_USB0[@]}"
  expect_log_tail "${LINK_UP[@]}" "${LAUNCHED[@]}"
}

# udev renames usb0 by its MAC a moment after it appeared; the network
# manager brings the new name up and gives it the address.
scenario_renamed() {
  local enx=enx0c5b8f279a64
  veth usb0
  (sleep 0.5; modem_dir; DRIVER_DELAY=0.1 modem_interfaces "down$NL"; sleep "$RENAME_DELAY"
    ip link set dev usb0 name "$enx"; rename_net 0 usb0 "$enx"
    set_state "up$NL" "$enx"; ip addr add 192.0.2.2/24 dev "$enx") &
  LAUNCH_TIMEOUT=30 expect_opens
  serve "$enx"
  expect_log_order "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" 'bRet == false\n' "${SERVE[@]}"
  expect_log_tail 'bRet == false\n' "${SERVE[@]}" "${LINK_UP[@]}" "${LAUNCHED[@]}"
}

# Found already renamed, or named by the kernel's WWAN framework.
named_at_start() {  # ifname
  veth "$1" 192.0.2.2
  full_modem "up$NL" "$1"
  expect_served_at_once "$1"
}
scenario_enx_name() { named_at_start enx0c5b8f279a64; }
scenario_wwan_name() { named_at_start wwan0; }

# A keyboard on bus 11 as device 2 and the modem on bus 1 as device 12:
# both identifiers read 112, and the keyboard is listed first.
scenario_id_clash() {
  usb_device "$HC/usb11" 1d6b 0002 11 1
  usb_device "$HC/usb11/11-1" 046d c31c 11 2
  add_interface 0 "$HC/usb11/11-1"
  veth usb0 192.0.2.2
  modem_dir 12
  modem_interfaces
  listed_before "$SYS/bus/usb/devices" 11-1 1-1 || { FAILED=1; return; }
  expect_served_at_once usb0
}

# A serial port on interface 10, listed before interface 0.
scenario_interface_ten() {
  veth usb0 192.0.2.2
  modem_dir
  add_interface 10
  bind_tty 10 ttyUSB3
  modem_interfaces
  listed_before "$MODEM" 1-1:1.10 1-1:1.0 || { FAILED=1; return; }
  expect_served_at_once usb0
}

# A 2 s interface wait prints the modem's scan line once, not every pass.
scenario_scan_lines() {
  veth usb0 192.0.2.2
  modem_dir
  (sleep 2; modem_interfaces) &
  LAUNCH_TIMEOUT=30 expect_opens
  expect_eq "scan lines on standard output" 1 \
    "$(grep -c 'Linux devmoniotor GetDeviceList' "$WORK/stdout" || true)"
}

# Unplugged while its link is down: the launcher ends as in the interface wait.
scenario_unplug_during_link() {
  veth usb0 192.0.2.2
  full_modem "down$NL"
  (sleep 1; unplug_modem; ip link del usb0) &
  LAUNCH_TIMEOUT=30 run_launcher "$ADDRESS"
  settle 'shebei bachu \n'
  expect_status 0
  expect_log "$BANNER" "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" 'huoqu zhuangtai down\n\n' \
    'bRet = 0\n' 'bRet == false\n' 'no interface \n' 'shebei bachu \n'
  expect_no_opener
}

# The real xdg-open, outside any desktop: it hands the address to $BROWSER,
# unchanged, whatever argv[0] the launcher gave it.
scenario_real_opener() {
  full_modem
  veth usb0 192.0.2.2
  printf '%s\n' '#!/bin/sh' \
    "{ echo \"argc \$#\"; for a in \"\$@\"; do echo \"arg=[\$a]\"; done; echo end; } >$WORK/browsed" \
    >"$WORK/browser"
  chmod 755 "$WORK/browser"
  unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
    KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID
  BROWSER=$WORK/browser LAUNCH_TIMEOUT=30 run_launcher "$ADDRESS"
  settle_opened "$WORK/browsed"
  expect_status 1
  expect_log "$BANNER" "${MODEM_FOUND[@]}" "${SERVE_USB0[@]}" "${LINK_UP[@]}" "${LAUNCHED[@]}"
  expect_eq "what the browser was given" "argc 1${NL}arg=[$ADDRESS]${NL}end" \
    "$(cat "$WORK/browsed" 2>/dev/null)"
}

# ---- orv-devices --check ----

# One row a step towards a modem that would open: what changes, the status
# expected, and a line the check must print.
scenario_devices_check() {
  local row setup want_status want_line out status
  local devices
  devices=$(dirname "$LAUNCHER")/orv-devices
  session_bus() {  # a socket where the session bus would listen
    "$LOGSINK" "$WORK/bus" /dev/null </dev/null >/dev/null 2>&1 &
    on_exit "kill $! 2>/dev/null || true"
    wait_until 5 test -S "$WORK/bus"
  }
  local rows=(
    ':|1|[no] modem: none attached (supported: 2f71:0151, 2f71:0207)'
    'modem_dir; add_interface 0; add_interface 2|1|[no] network interface: its USB interface is there, but its driver has made no entry yet'
    'veth usb0; bind_net 0 usb0 "down$NL"|1|[no] link state: down'
    'set_state "up$NL"|1|[no] IPv4 address: none on usb0 yet'
    'ip addr add 192.0.2.2/24 dev usb0; link_up usb0 192.0.2.1; install_opener "$STUB"; session_bus|0|verdict: orv-launcher would open the address now'
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r setup want_status want_line <<<"$row"
    eval "$setup"
    set +e
    out=$(DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/bus "$devices" --check)
    status=$?
    set -e
    expect_eq "status of --check after [$setup]" "$want_status" "$status"
    grep -qxF -- "$want_line" <<<"$out" || fail "--check after [$setup] lacks [$want_line]:$NL$out"
  done
  settle
}

# The modem's own page: the gateway of its link, once the link is up; asked
# for by --gateway, or by ADDRESS= with nothing after it, which systemd
# passes as one empty argument.
expect_gateway_page() {  # argument
  full_modem
  veth usb0 192.0.2.2 && link_up usb0 192.0.2.1
  run_launcher "$1"
  settle_opened
  expect_status 1
  expect_opener http://192.0.2.1/
}
scenario_gateway() { expect_gateway_page --gateway; }
scenario_empty_address() { expect_gateway_page ""; }
expect_no_gateway() {  # why
  run_launcher --gateway
  local line="not opening the page: $1; give the modem's address instead of --gateway (ADDRESS in /etc/default/orv-launcher)\\n"
  settle "$line"
  logged "$line" || fail "no line [$line]"
  expect_status 4
  expect_no_opener
}
scenario_no_gateway() {
  full_modem
  veth usb0 192.0.2.2 && link_up usb0
  expect_no_gateway "no route on usb0 has a gateway"
}
# A LAN on the modem's subnet, up first: the kernel reaches the gateway
# through the LAN, where the same address is another network's host.
scenario_gateway_elsewhere() {
  veth lan0 192.0.2.50 && link_up lan0
  full_modem
  veth usb0 192.0.2.2 && link_up usb0 192.0.2.1
  local out
  mount -t tmpfs orv-defaults /etc/default  # as the unit reads it
  echo ADDRESS=http://192.0.2.1/ >/etc/default/orv-launcher
  out=$("$(dirname "$LAUNCHER")/orv-devices" --check) || true
  grep -qxF "[warn] address: the kernel reaches 192.0.2.1 through lan0, not the modem's usb0" <<<"$out" ||
    fail "--check gives no warning:$NL$out"
  expect_no_gateway "the kernel reaches 192.0.2.1, the gateway of usb0, through lan0: another network's host"
}

# A refusal reaches the desktop's notification server, once, with its
# reason; from the unit, a person not in front (no logind here) gets none.
scenario_notify_refusal() {
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile &
  on_exit "kill $! 2>/dev/null || true"
  wait_until 5 test -S "$WORK/session-bus"
  "$(dirname "$STUB")/notify_stub" "$WORK/notified" &
  on_exit "kill $! 2>/dev/null || true"
  wait_until 5 grep -q '^ready$' "$WORK/notified"
  full_modem
  veth usb0 192.0.2.2 && link_up usb0
  run_launcher --user-unit --gateway
  expect_status 3
  expect_no_gateway "no route on usb0 has a gateway"
  expect_eq notifications "notify app=[orv-launcher] icon=[network-wireless] summary=[The modem's web page was not opened] hints=[ urgency]" \
    "$(grep '^notify' "$WORK/notified")"
  grep -qF "body=[no route on usb0 has a gateway." "$WORK/notified" || fail "no reason in: $(cat "$WORK/notified")"
}

if [ "$SCENARIO" = real_opener ]; then
  if [ ! -x /usr/bin/xdg-open ]; then
    [ "${CI:-}" = true ] && { echo "FAIL: xdg-open is not installed (xdg-utils)"; exit 1; }
    echo "SKIP: xdg-open is not installed (xdg-utils)"
    exit 77
  fi
  REAL_OPENER=1
fi
setup_world  # with the root hubs and a keyboard
case $SCENARIO in
  no_opener | real_opener | devices_check) ;;  # their own opener, or none
  *) install_opener "$STUB" ;;
esac
"scenario_$SCENARIO"
if [ "$FAILED" != 0 ]; then
  echo "--- log"; cat "$WORK/log"
  echo "--- stdout"; cat "$WORK/stdout"
  echo "--- stderr"; cat "$WORK/stderr"
  [ -f "$WORK/opener" ] && { echo "--- opener"; cat "$WORK/opener"; }
  exit 1
fi
echo "PASS: $SCENARIO"
