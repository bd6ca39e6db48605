#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs as root in the guest that host.sh boots, from its share: installs the
# package as a user would, makes the modem with configfs and dummy_hcd, and
# runs each scenario, printing "ORV-VM: PASS|FAIL name: reason" on the
# serial console (and NOTE lines, DONE at the end). Everything else goes to
# guest.log in the share, with the journal of each failed scenario.
set -uo pipefail
SHARE=$(cd "$(dirname "$0")" && pwd)
G=/sys/kernel/config/usb_gadget/orv
ADDRESS=http://192.0.2.1/
ME=desk                    # the person; greeter (995) and gdm-greeter (60578) are login screens
OTHER=desk2                # a second person, on the same seat
WHO=$ME                    # whom the page is expected for
REC=/run/orv-vm            # what the browser saw, this boot
BROWSER_BIN=/usr/local/bin/orv-browser
FN=                        # the gadget's function directory
KIND=$(cat "$SHARE/kind")  # xfce, gnome, plasma, i386 or amd64
MAC=0c:5b:8f:27:9a:64       # the host side's, universally administered

say() { echo "ORV-VM: $*" | tee /dev/ttyS0; }
log() { echo "$(date +%T.%3N) $*"; }
why() { log "why: $*"; WHY=$*; return 1; }

# shellcheck source=../wait.sh
. "$SHARE/wait.sh"

as_user() {  # user command...
  local run=/run/user/$(id -u "$1")
  runuser -u "$1" -- env XDG_RUNTIME_DIR="$run" DBUS_SESSION_BUS_ADDRESS=unix:path="$run/bus" "${@:2}"
}
as_me() { as_user $ME "$@"; }
uctl_of() { as_user "$1" systemctl --user "${@:2}"; }
uctl() { uctl_of $ME "$@"; }
# What a desktop (or a login screen) gives its user's systemd; the browser
# records.
desktop_env() {  # [user display...]
  uctl_of "${1:-$ME}" set-environment "${@:2}" BROWSER=$BROWSER_BIN XDG_UTILS_DEBUG_LEVEL=2
}
unit_prop() { uctl show -p "$2" --value "$1"; }  # unit property

# A login as a display manager makes one: a logind session opened through
# PAM on seat0 with a VT of its own, brought to the front, of class user (a
# person; VT 7) or greeter (a login screen; VT 1), which starts that user's
# systemd.
login() {  # user [class [vt]]
  local class=${2:-user} vt=${3:-}
  [ -n "$vt" ] || { [ "$class" = greeter ] && vt=1 || vt=7; }
  systemd-run --quiet --unit="orv-login-$1" -p User="$1" -p PAMName=login --setenv=XDG_SEAT=seat0 \
    --setenv=XDG_VTNR="$vt" --setenv=XDG_SESSION_CLASS="$class" --setenv=XDG_SESSION_TYPE=x11 \
    sleep infinity || return 1
  # Over 30 s when images are made beside the guests on two cores.
  wait_until 120 manager_up "$1" || why "no user manager for $1" || return 1
  uctl_of "$1" log-level debug  # for the journal of a failed scenario
  to_front "$1" "$vt" || return 1
  log "login $1 on VT $vt: display session $(loginctl show-user "$1" -p Display --value)"
}
session_on() {  # user vt -> the user's session on that VT
  local id
  for id in $(loginctl show-user "$1" -p Sessions --value); do
    [ "$(loginctl show-session "$id" -p VTNr --value)" = "$2" ] &&
      [ "$(loginctl show-session "$id" -p State --value)" != closing ] && echo "$id" && return 0
  done
  return 1
}
session_active() { [ "$(loginctl show-session "$1" -p State --value)" = active ]; }
to_front() {  # user vt: a VT switch, as a display manager (or Ctrl+Alt+Fn) makes it
  local id
  id=$(session_on "$1" "$2") || why "no session of $1 on VT $2" || return 1
  loginctl activate "$id" && wait_until 10 session_active "$id" || why "session $id did not come to the front"
}
# A session opened through PAM with a remote host, as xrdp, a VNC server or
# sshd open one: no seat, nobody at the machine.
remote_login() {  # user type
  XDG_SESSION_TYPE=$2 XDG_SESSION_CLASS=user setsid python3 -c '
import ctypes, signal, sys
pam = ctypes.CDLL("libpam.so.0")
handle, conv = ctypes.c_void_p(), (ctypes.c_void_p * 2)()
PAM_RHOST = 4
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
assert pam.pam_start(b"orv-remote", sys.argv[1].encode(), conv, ctypes.byref(handle)) == 0
pam.pam_set_item(handle, PAM_RHOST, sys.argv[2].encode())
assert pam.pam_open_session(handle, 0) == 0
signal.sigwait({signal.SIGTERM})
pam.pam_close_session(handle, 0)' "$1" 192.0.2.9 &
  REMOTE=$!
  wait_until 120 manager_up "$1" || why "no user manager for $1 after the remote login"
}
manager_up() { uctl_of "$1" is-system-running --wait 2>/dev/null | grep -qE 'running|degraded'; }
logout() { systemctl stop "orv-login-$1.service" 2>/dev/null; }
remote_logout() { [ -z "${REMOTE:-}" ] || kill "$REMOTE" 2>/dev/null; REMOTE=; }
display_moved() {  # from-session: the user's display session is another one now
  local d
  d=$(loginctl show-user $ME -p Display --value)
  [ -n "$d" ] && [ "$d" != "$1" ]
}
# systemd 256 and later give the user's manager a session of its own.
no_display_session() { [ -z "$(loginctl show-user "$1" -p Display --value)" ]; }

# ---- the modem: a USB gadget on dummy_hcd ----

gadget_remove() {
  [ -d $G ] || return 0
  echo "" >$G/UDC 2>/dev/null
  rm -f $G/configs/c.1/*.m
  rmdir $G/configs/c.1/strings/0x409 $G/configs/c.1 $G/functions/*.m $G/strings/0x409 $G 2>/dev/null
}

gadget() {  # ecm|rndis host-side-MAC
  gadget_remove
  mkdir -p $G/strings/0x409 $G/configs/c.1/strings/0x409
  echo 0x2f71 >$G/idVendor && echo 0x0151 >$G/idProduct
  echo ORV >$G/strings/0x409/manufacturer && echo "ORV LTE MODEM" >$G/strings/0x409/product
  FN=$G/functions/$1.m
  mkdir $FN
  echo "$2" >$FN/host_addr
  echo 02:00:5e:00:53:01 >$FN/dev_addr
  echo "orvm%d" >$FN/ifname  # the modem side, named apart from the host side
  ln -s $FN $G/configs/c.1/
  log "gadget $1, host side MAC $2"
}

plug() { log plug; echo dummy_udc.0 >$G/UDC; }
unplug() { log unplug; echo "" >$G/UDC; }

modem_if() { cat $FN/ifname; }  # once registered, the name itself

# The modem side lives in a namespace of its own, with the page's server.
modem_side() {
  local ifname
  ifname=$(modem_if)
  if ip link show "$ifname" >/dev/null 2>&1; then
    ip link set "$ifname" netns modem
    ip -n modem addr add 192.0.2.1/24 dev "$ifname"
  fi
  ip -n modem link set "$ifname" up
}

host_if() {  # the modem's network interface on the host side, as named now
  local d
  for d in /sys/bus/usb/devices/*:1.0/net/*; do
    [ -e "$d" ] && [ "$(cat "${d%/net/*}/../idVendor" 2>/dev/null)" = 2f71 ] && echo "${d##*/}" && return 0
  done
  return 1
}

# ECM's host side sometimes stays at carrier 0 until the modem side is
# brought down and up once: the gadget, not the launcher.
host_up() {
  ip link set "$HOSTIF" up
  wait_until 5 carrier && return 0
  log "carrier 0 on $HOSTIF: the modem side cycled once"
  ip -n modem link set "$(modem_if)" down && ip -n modem link set "$(modem_if)" up
  wait_until 10 carrier
}

# Plugs the modem in and, once udev has named the host side, gives it its
# address.
plug_up() { plug && modem_up && host_address; }
modem_up() {  # the plugged modem's interfaces named, the host side without its address
  wait_until 30 host_if >/dev/null || why "no network interface after the plug" || return 1
  wait_until 10 modem_side_ready || why "the modem side has no interface" || return 1
  modem_side
  udevadm settle
  HOSTIF=$(host_if)
  log "host side $HOSTIF"
}
host_address() { ip addr add 192.0.2.2/24 dev "$HOSTIF" && host_up; }
modem_side_ready() { ip link show "$(modem_if)" >/dev/null 2>&1 || ip -n modem link show "$(modem_if)" >/dev/null 2>&1; }
carrier() { [ "$(cat /sys/class/net/"$HOSTIF"/carrier 2>/dev/null)" = 1 ]; }

# ---- what the browser and the launcher did ----

opened() { [ -f $REC/opened ] && wc -l <$REC/opened || echo 0; }
opened_is() { [ "$(opened)" -ge "$1" ]; }
fetched() { grep -c '^192.0.2.2 .*"GET / ' $REC/http.log; }
fetched_more_than() { [ "$(fetched)" -gt "$1" ]; }
unit_is() { [ "$(unit_prop orv-launcher.service ActiveState)" = "$1" ]; }
browser_said() { journalctl -b -o cat "$@" | grep -qx "orv-browser: $ADDRESS"; }  # journal matches
shebei_bachu_since() { journalctl -b -o cat -t orv-launcher --since "@$1" | grep -q '^shebei bachu *$'; }

reset() {
  unplug 2>/dev/null
  pkill -f 'sleep 601'
  pkill -x orv-launcher
  pkill -x dbus-monitor
  ip link del lan0 2>/dev/null
  configure_address
  fresh_records
  WHO=$ME
  [ -z "$DM" ] || { desktop_reset && return; }
  local user
  for user in $ME $OTHER greeter gdm-greeter; do logout $user; done
  remote_logout
  loginctl disable-linger $ME
  [ "$KIND" != amd64 ] || { systemctl stop NetworkManager; pkill -x dnsmasq; }
  systemctl stop user@1000.service user@1001.service user@995.service user@60578.service
  sleep 1
}
# The link's address comes from the test, with no gateway: the page's
# address is set, as the README has it for a page elsewhere.
configure_address() { echo "ADDRESS=$ADDRESS" >/etc/default/orv-launcher; }
# Any user's browser may be the first to write them.
fresh_records() { install -m 666 /dev/null $REC/opened && install -m 666 /dev/null $REC/pages; }

# Runs the launcher by hand, from this shell of a service (INVOCATION_ID
# set), in the background: as the user, or as root itself.
launch() {  # [root]
  STATUS=$REC/status.$RANDOM
  local as=(as_me)
  [ "${1:-}" != root ] || as=()
  (
    "${as[@]}" env BROWSER=$BROWSER_BIN orv-launcher "$ADDRESS" >>$REC/launcher.out 2>&1
    echo $? >"$STATUS"
  ) &
}
status_is() { wait_until "$2" test -s "$STATUS" || return 1; [ "$(cat "$STATUS")" = "$1" ]; }

# One open of the address, by the browser that xdg-open ran: checks the
# count, the address and the display it saw.
expect_opened() {  # count [display]
  wait_until 120 opened_is "$1" || why "$(opened) opens of $ADDRESS, not $1, in 120 s" || return 1
  local last
  last=$(tail -1 $REC/opened)
  [ "${last%% *}" = "$ADDRESS" ] || why "the browser got [$last]" || return 1
  [ -z "${2:-}" ] || [[ $last == *" DISPLAY=$2 "* ]] || why "not with DISPLAY=$2: [$last]" || return 1
  [[ $last == *" uid=$(id -u "$WHO") "* ]] || why "not as $WHO: [$last]"
}
# Nothing opens meanwhile, nor does a launcher set out to: xdg-open may
# take longer than the wait to reach the browser.
opened_none() {  # seconds
  sleep "$1"
  [ "$(opened)" = 0 ] || why "the browser ran: $(tail -1 $REC/opened)" || return 1
  ! journalctl -b -o cat -t orv-launcher --since "@$SINCE" | grep -q '^zhunbei qi liulanqi *$' ||
    why "a launcher started xdg-open"
}

# ---- scenarios ----

direct() {  # ecm|rndis MAC [root]: the launcher waits, then the modem is plugged in
  gadget "$1" "$2"
  launch "${3:-}"
  sleep 3
  plug_up || return 1
  expect_opened 1 || return 1
  status_is 1 20 || why "launcher status $(cat "$STATUS" 2>/dev/null), not 1"
}
scenario_ecm_universal_mac() {
  direct ecm $MAC || return 1
  [[ $HOSTIF == enx* ]] || why "udev named the host side $HOSTIF"
}
scenario_ecm_local_mac() { direct ecm 02:5b:8f:27:9a:64; }
scenario_rndis() { direct rndis 0c:5b:8f:27:9a:65; }
scenario_by_hand_root() { WHO=root && direct ecm $MAC root; }

scenario_unplug_during_link() {
  gadget ecm $MAC
  launch
  plug
  wait_until 30 host_if >/dev/null || why "no network interface after the plug" || return 1
  sleep 3
  unplug
  status_is 0 20 || why "launcher status $(cat "$STATUS" 2>/dev/null), not 0" || return 1
  wait_until 10 shebei_bachu_since "$SINCE" || why "no \"shebei bachu\" in the log" || return 1
  [ "$(opened)" = 0 ] || why "the address was opened"
}

# The package's own start: the rule, the user unit, the real xdg-open.
unit_state() {  # "active/exited/success/1"
  local p
  for p in ActiveState SubState Result ExecMainStatus; do unit_prop orv-launcher.service $p; done | paste -sd/
}
unit_state_is() { [ "$(unit_state)" = "$1" ]; }

scenario_package_start() {
  login $ME && desktop_env $ME DISPLAY=:0 || return 1
  gadget ecm $MAC
  local before
  before=$(fetched)
  plug_up || return 1
  expect_opened 1 :0 || return 1
  # Done, and active while the modem is plugged in: a replay starts nothing.
  wait_until 20 unit_state_is active/exited/success/1 || why "the unit is $(unit_state) after the open" || return 1
  pgrep -f 'sleep 601' >/dev/null || why "the browser did not outlive the unit" || return 1
  local scope
  scope=$(grep -o 'app-orv\\x2dlauncher-[0-9]*-[0-9a-f]*\.scope' $REC/opened) || why "the browser ran in $(tail -1 $REC/opened)" || return 1
  # The browser's lines are filed under xdg-open's scope, as journalctl
  # --user -u SCOPE shows them to the user.
  wait_until 10 browser_said -t xdg-open _SYSTEMD_USER_UNIT="$scope" && ! browser_said -t orv-launcher ||
    why "the browser's output is not its own in the journal" || return 1
  wait_until 10 fetched_more_than "$before" || why "the modem's server saw no GET from 192.0.2.2" || return 1
  unplug
  wait_until 10 unit_is inactive || why "the unit is $(unit_state) after the unplug" || return 1
  pgrep -f 'sleep 601' >/dev/null || why "the browser did not outlive the unplug" || return 1
  sleep 1 && plug_up || return 1
  expect_opened 2 :0
}

# The rule's tag outlives the "bind" event, so the user's systemd keeps the
# device; udevadm verify where udev has it.
scenario_rule_keeps_tag() {
  login $ME || return 1
  gadget ecm $MAC
  plug_up || return 1
  sleep 1 && udevadm settle
  local dev props unit
  dev=$(realpath "$(dirname "$(realpath /sys/class/net/"$HOSTIF")")/../..")
  props=$(udevadm info -q property -p "$dev")
  log "udevadm info $dev: $(grep -E '^(CURRENT_TAGS|TAGS|SYSTEMD_USER_WANTS)=' <<<"$props" | tr '\n' ' ')"
  grep -q '^CURRENT_TAGS=.*:systemd:' <<<"$props" || why "CURRENT_TAGS lacks systemd" || return 1
  grep -qx 'SYSTEMD_USER_WANTS=orv-launcher.service' <<<"$props" || why "no SYSTEMD_USER_WANTS" || return 1
  unit=$(systemd-escape -p --suffix=device "$dev")
  [ "$(unit_prop "$unit" ActiveState)" = active ] || why "the user manager has $unit $(unit_prop "$unit" ActiveState)" || return 1
  if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify /usr/lib/udev/rules.d/90-orv-modem.rules || why "udevadm verify failed"
  fi
}

# A login with the modem plugged in and its link up before the user's
# systemd starts. GNOME and Plasma: the session's environment goes into the
# manager, a target bound to graphical-session.target starts, and systemd
# runs the XDG autostart entries.
login_systemd() {
  login $ME && desktop_env $ME DISPLAY=:0 || return 1
  uctl start orv-vm-session.target
}
login_with_modem() {  # login function
  gadget ecm $MAC
  plug_up || return 1
  sleep 2
  "$1"
  expect_opened 1 :0 || return 1
  sleep 12
  [ "$(opened)" = 1 ] || why "$(opened) opens"
}
login_without_modem() {  # login function
  gadget ecm $MAC
  "$1"
  sleep 10
  ! pgrep -x orv-launcher >/dev/null || why "an orv-launcher process is left" || return 1
  [ "$(opened)" = 0 ] || why "the address was opened"
}
scenario_login_gnome_with_modem() { login_with_modem login_systemd; }
scenario_login_gnome_without_modem() { login_without_modem login_systemd; }

# The modem plugged in at the login screen: nothing opens for the login
# screen's account; the person who logs in then gets the page, once.
login_screen() {  # account
  gadget ecm $MAC
  login "$1" greeter && desktop_env "$1" DISPLAY=:1 WAYLAND_DISPLAY=wayland-1 || return 1
  plug_up && opened_none 15 || return 1
  local out
  ! out=$(as_user "$1" env DISPLAY=:1 orv-devices --check) || why "--check as $1 said yes: $out" || return 1
  grep -q '^\[no\] login session: ' <<<"$out" || why "--check as $1 gave no session line: $out" || return 1
  login_systemd && expect_opened 1 :0 || return 1
  sleep 12
  [ "$(opened)" = 1 ] || why "$(opened) opens"
}
scenario_login_screen_system() { login_screen greeter; }
scenario_login_screen_range() { login_screen gdm-greeter; }

# Replays of the modem's udev events, as rule reloads and maintainer
# scripts make them, open nothing more; a replug does.
scenario_replays() {
  login $ME && desktop_env $ME DISPLAY=:0 || return 1
  gadget ecm $MAC
  plug_up && expect_opened 1 :0 || return 1
  local dev
  dev=$(realpath "$(dirname "$(realpath /sys/class/net/"$HOSTIF")")/../..")
  udevadm trigger --action=change "$dev" && sleep 10
  udevadm trigger --action=add "$dev" && sleep 10
  udevadm control --reload && udevadm trigger --subsystem-match=usb && sleep 12
  [ "$(opened)" = 1 ] || why "$(opened) opens after the replays" || return 1
  unplug && sleep 2 && plug_up && expect_opened 2 :0
}

# With linger, the user's systemd outlives the logout, with the last
# session's DISPLAY: a link that comes up after the logout, and a plug
# after it, are for nobody.
scenario_linger_logout() {
  loginctl enable-linger $ME
  login $ME && desktop_env $ME DISPLAY=:0 || return 1
  gadget ecm $MAC
  plug && modem_up || return 1
  wait_until 20 unit_is active || why "the unit is $(unit_state) at the plug" || return 1
  logout $ME
  wait_until 10 no_display_session $ME || why "the session stays" || return 1
  host_address && opened_none 15 || return 1
  [ "$(unit_state)" = failed/failed/exit-code/3 ] || why "the unit is $(unit_state) as the page was due" || return 1
  unplug && sleep 2 && plug_up && opened_none 15
}

# No address configured (ADDRESS= with nothing after it): NetworkManager
# takes the link's address from the modem's DHCP server, and the page opens
# at the gateway it handed out.
scenario_network_manager() {
  echo ADDRESS= >/etc/default/orv-launcher && systemctl start NetworkManager || return 1
  login $ME && desktop_env $ME DISPLAY=:0 || return 1
  gadget ecm $MAC
  plug && modem_up && host_up || return 1
  ip netns exec modem dnsmasq -k -u root --port=0 --bind-interfaces --interface="$(modem_if)" \
    --dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0 --dhcp-option=option:router,192.0.2.1 \
    --dhcp-leasefile=$REC/leases >>$REC/dnsmasq.log 2>&1 &
  expect_opened 1 :0 || return 1
  say "NOTE network_manager: $HOSTIF $(ip -4 -o addr show dev "$HOSTIF" | awk '{print $4}'),\
 $(ip route show default dev "$HOSTIF"); $(journalctl -b -o cat -t orv-launcher --since "@$SINCE" | grep '^argv = ')"
}

check_devices() {  # -> out, rc: --check as the desktop user
  out=$(as_me env DISPLAY=:0 orv-devices --check)
  rc=$?
  log "orv-devices --check ($rc): $out"
}

# orv-devices on the real sysfs, before and after the address.
scenario_orv_devices() {
  login $ME || return 1
  gadget ecm $MAC
  plug
  wait_until 30 host_if >/dev/null && udevadm settle && sleep 1
  HOSTIF=$(host_if)
  modem_side
  host_up
  local out rc
  out=$(orv-devices) || why "orv-devices: status $?" || return 1
  log "orv-devices: $out"
  grep -q "port $HOSTIF\$" <<<"$out" || why "orv-devices does not list $HOSTIF" || return 1
  check_devices
  [ $rc = 1 ] && grep -q '^\[no\] IPv4 address: none on' <<<"$out" || why "before the address: $rc" || return 1
  ip addr add 192.0.2.2/24 dev "$HOSTIF"
  check_devices
  [ $rc = 0 ] && grep -q '^\[ok\] IPv4 address: 192.0.2.2$' <<<"$out" || why "after the address: $rc" || return 1
  grep -q '^\[ok\] user unit: orv-launcher.service is loaded' <<<"$out" || why "no user unit line" || return 1
  grep -q "^\[ok\] login session: session .* of uid 1000 in front of seat0: class user, type x11" <<<"$out" ||
    why "no login session line"
}

# Nothing opens for $ME, and --check tells them why.
not_for_me() {  # what the --check line should say
  plug_up && opened_none 15 || return 1
  check_devices
  grep -q "^\[no\] login session: .*$1" <<<"$out" || why "--check: $out"
}

# Fast user switching: the page only for the one in front; switched back
# and plugged in again, only for the other one.
scenario_fast_user_switch() {
  login $ME user 7 && desktop_env $ME DISPLAY=:0 || return 1
  login $OTHER user 8 && desktop_env $OTHER DISPLAY=:1 || return 1
  gadget ecm $MAC
  WHO=$OTHER && plug_up && expect_opened 1 :1 || return 1
  sleep 10
  [ "$(opened)" = 1 ] || why "$(opened) opens for the one in front" || return 1
  check_devices
  grep -q '^\[no\] login session: .* is not in front: seat0 shows session' <<<"$out" || why "--check: $out" || return 1
  to_front $ME 7 && unplug && sleep 2 && WHO=$ME && plug_up && expect_opened 2 :0 || return 1
  sleep 12
  [ "$(opened)" = 2 ] || why "$(opened) opens"
}

# A remote desktop: class user, DISPLAY in the manager, nobody at seat0.
scenario_remote_session() {
  gadget ecm $MAC
  remote_login $ME x11 && desktop_env $ME DISPLAY=:10 || return 1
  not_for_me "not in front: seat0 shows no session"
}

# The desktop logout leaves an ssh login: logind's display session of the
# user becomes the ssh one, and the manager keeps the last DISPLAY.
scenario_logout_leaves_remote() {
  gadget ecm $MAC
  login $ME && desktop_env $ME DISPLAY=:0 && remote_login $ME tty || return 1
  local desktop
  desktop=$(session_on $ME 7)
  logout $ME
  wait_until 15 display_moved "$desktop" || why "the display session stays $desktop" || return 1
  not_for_me "not in front: seat0 shows no session"
}

# ---- a real desktop: Xfce on X11, GNOME or Plasma on Wayland, with Firefox ----

TITLE="ORV LTE MODEM 192.0.2.1"
# What differs between the desktops: the display manager and its greeter's
# account, the processes that show the desktop is up, the session's type
# and what it gives the user's systemd, the person's terminal. GNOME lets
# no outside caller list its windows, so there the picture of the screen
# shows the page's window, taken once Firefox has had time to draw it.
case $KIND in
  xfce) DM=lightdm GREETER=lightdm SHELL_UP="xfdesktop xfce4-panel" TYPE=x11 ENV=DISPLAY DRAWN=15 ;;
  gnome) DM=gdm GREETER=Debian-gdm SHELL_UP=gnome-shell TYPE=wayland ENV=WAYLAND_DISPLAY DRAWN=60 ;;
  plasma) DM=sddm GREETER=sddm SHELL_UP=plasmashell TYPE=wayland ENV="WAYLAND_DISPLAY KDE_SESSION_VERSION=6" \
    DRAWN=60 ;;
  *) DM= ;;
esac
# What happened when, in seconds from power-on.
mark() { MARKS="${MARKS:+$MARKS, }$1 $(cut -d. -f1 /proc/uptime) s" && log "${MARKS##*, }"; }
x() { DISPLAY=:0 XAUTHORITY=/var/run/lightdm/root/:0 "$@"; }  # as root, on the person's screen
desktop_up() { local p; for p in $SHELL_UP; do pgrep -u $ME -x "$p" >/dev/null || return 1; done; }
display_session() { loginctl show-user $ME -p Display --value 2>/dev/null | grep .; }
browsers() { pgrep -c -x firefox-esr "$@"; }
no_browser() { [ "$(browsers)" = 0 ]; }
requests() { grep -c '^[0-9.]* - - \[[^]]*\] "' $REC/http.log; }
requests_over() { [ "$(requests)" -gt "$1" ]; }
# KWin's view, from a script it runs: its normal windows' captions, one a
# line, the active one marked.
kwin_windows() {
  local since=$EPOCHREALTIME
  as_me gdbus call -e -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.unloadScript orv-vm >/dev/null
  as_me gdbus call -e -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.loadScript \
    $REC/windows.js orv-vm | grep -o '[0-9]\+' | head -1 >$REC/script || return 1
  as_me gdbus call -e -d org.kde.KWin -o "/Scripting/Script$(cat $REC/script)" -m org.kde.kwin.Script.run >/dev/null
  sleep 2
  journalctl -q -o cat _UID=1000 --since "@${since%.*}" | sed -n 's/.*orv-vm:\(.*\)$/\1/p'
}
# Where the desktop says so: how many windows show the page, and the
# caption of the one in front.
page_windows() {
  if [ $KIND = xfce ]; then x xwininfo -root -tree 2>/dev/null | grep -c "\"${TITLE}[ \"]"
  else kwin_windows | grep -c "^.$TITLE"; fi
}
# What the case saw, and where to look.
note_page() {  # what picture's-name
  say "NOTE $1 ($KIND): $MARKS; in front: $(in_front | grep . || echo see the picture); picture $2.png"
}
in_front() {
  case $KIND in
    xfce) x xprop -id "$(x xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1)" _NET_WM_NAME WM_NAME \
      2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p' | head -1 ;;
    plasma) kwin_windows | sed -n 's/^\*//p' ;;
  esac
}
terminal_in_front() { in_front | grep -qx "$1"; }
page_shown() { if [ $KIND = xfce ]; then page_windows >/dev/null; else requests_over "$BEFORE"; fi; }

# The person logs in once: later cases find the session up.
desktop_login() {  # the display manager's autologin
  FRESH=
  display_session >/dev/null && return 0
  FRESH=1
  systemctl start $DM && wait_until 300 display_session >/dev/null && mark session &&
    wait_until 300 desktop_up && mark shell || why "no $KIND desktop in 300 s"
}
# The person closes Firefox and their terminals between cases. Its
# profile goes back to the one made once, or the next start would restore
# the page.
desktop_reset() {
  pkill -u $ME -x foot
  pkill -u $ME -x xterm
  pkill -u $ME -x firefox-esr
  wait_until 60 no_browser || log "Firefox stays"
  local d
  for d in .mozilla .config/mozilla .cache/mozilla; do
    rm -rf "/home/${ME:?}/$d" && { [ ! -e "$REC/home/$d" ] || cp -a "$REC/home/$d" "/home/$ME/$d"; }
  done
}
# A picture of the screen, once the desktop has drawn on it: until then,
# QEMU's display shows the firmware's text or a black screen, which PNG
# packs into a few kilobytes, where any desktop takes tens.
picture() {  # name
  local _
  for _ in $(seq 15); do
    touch "$SHARE/$1.shot" && wait_until 60 test ! -e "$SHARE/$1.shot" || why "no picture of the screen" || return 1
    [ "$(stat -c %s "$SHARE/$1.png")" -lt 10000 ] || return 0
    sleep 20
  done
  why "the screen is still blank after 5 minutes"
}
overview() {  # [true|false]: the overview's state, or set it
  local call=(Get org.gnome.Shell OverviewActive)
  [ -z "${1:-}" ] || call=(Set org.gnome.Shell OverviewActive "<$1>")
  as_me gdbus call -e -d org.gnome.Shell -o /org/gnome/Shell -m "org.freedesktop.DBus.Properties.${call[0]}" \
    "${call[@]:1}" 2>/dev/null
}
overview_is() { overview | grep -q "<$1>"; }
# The person's terminal: xterm on X11, foot on Wayland.
terminal() {  # title
  if [ $KIND = xfce ]; then echo xterm -fa Monospace -T "$1" -e sh; else echo foot --title="$1" sh; fi
}
# Input focus to the window of that title, once it is on the screen.
x_focus() {  # title
  local id
  id=$(x xwininfo -name "$1" 2>/dev/null | awk '/Window id:/ { id = $4 } /Map State: IsViewable/ { print id }')
  [ -n "$id" ] && x python3 -c 'import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d, w = ctypes.c_void_p(x.XOpenDisplay(None)), ctypes.c_ulong(int(sys.argv[1], 16))
x.XRaiseWindow(d, w), x.XSetInputFocus(d, w, 2, 0), x.XCloseDisplay(d)' "$id"
}
# Someone at work: the overview that GNOME 48 opens at login closed, a
# terminal of theirs opened and in front.
at_work() {  # the terminal's title
  if [ -n "$FRESH" ]; then  # the desktop has only just come up
    sleep 10 && { [ $KIND != gnome ] || wait_until 600 overview_is true; } || why "GNOME's overview stays" || return 1
    FRESH=
  fi
  [ $KIND != gnome ] || ! overview_is true || { sleep 5 && overview false && wait_until 30 overview_is false; } ||
    why "GNOME's overview stays" || return 1
  # shellcheck disable=SC2046
  as_me systemd-run --user --quiet $(terminal "$1") || why "no terminal" || return 1
  # xfwm4 leaves a window started so unfocused: the person clicks it.
  [ $KIND != xfce ] || WAIT_STEP=2 wait_until 300 x_focus "$1" || log "no focus for $1"
  if [ $KIND = gnome ]; then sleep 20; else wait_until 300 terminal_in_front "$1"; fi ||
    why "in front: $(in_front)" || return 1
  mark terminal
}
# The page as the person sees it: in their session of the desktop's type,
# one browser, theirs, with one window titled as the page, from one
# request; the unit as the README has it. The picture of the screen comes
# first, for a failure too.
desktop_page() {  # picture's name
  # Under CI's load Plasma's autostart started the browser 276 s after
  # its shell was up, and a running Firefox took over 300 s to show a
  # second page.
  wait_until 600 browsers >/dev/null && mark browser || why "no browser in 600 s" || return 1
  wait_until 600 page_shown && mark page || why "no page in 600 s" || return 1
  sleep $DRAWN
  picture "$1" || return 1
  [ "$(loginctl show-session "$(display_session)" -p Type --value)" = $TYPE ] || why "not a $TYPE session" || return 1
  local var
  for var in $ENV; do uctl show-environment | grep -q "^$var" || why "no $var in the user's manager" || return 1; done
  [ $KIND = gnome ] || [ "$(page_windows)" = 1 ] || why "$(page_windows) windows titled $TITLE" || return 1
  [ $(($(requests) - BEFORE)) = 1 ] || why "$(($(requests) - BEFORE)) requests to the modem's page" || return 1
  [ "$(browsers)" = 1 ] && [ "$(browsers -u $ME)" = 1 ] || why "browsers: $(ps -o user=,args= -C firefox-esr)" || return 1
  [ -z "$(journalctl -q -b --since "@$SINCE" _UID="$(id -u $GREETER)" -t orv-launcher -t xdg-open)" ] ||
    why "the launcher ran for $GREETER" || return 1
  unit_state_is active/exited/success/1 || why "the unit is $(unit_state)" || return 1
  note_page "${FUNCNAME[1]#scenario_}" "$1"
}
# At boot: the modem is in before the display manager starts, so the page
# comes through the desktop's own run of the autostart entry. The first
# case, as the one that logs the person in.
scenario_desktop_plugged_before_login() {
  gadget ecm $MAC
  MARKS="" BEFORE=$(requests)
  [ -z "$(display_session)" ] || why "the person is logged in already" || return 1
  mark plug && plug_up && mark link && desktop_login && desktop_page $KIND-plugged-before-login
}
# At work in a terminal: the page with no browser running, then, plugged
# in again, in the browser that stayed open.
scenario_desktop_plug_after_login() {
  gadget ecm $MAC
  MARKS="" BEFORE=$(requests)
  desktop_login && at_work at-work || return 1
  no_browser || why "a browser without the modem" || return 1
  mark plug && plug_up && mark link && desktop_page $KIND-plug-after-login || return 1
  MARKS="" && unplug && at_work at-work-again && mark plug && plug_up && mark link || return 1
  wait_until 600 requests_over $((BEFORE + 1)) && mark page || why "no second page in 600 s" || return 1
  sleep $DRAWN && picture $KIND-browser-running || return 1
  [ "$(requests)" = $((BEFORE + 2)) ] && [ "$(browsers)" = 1 ] || why "$(requests) requests, $(browsers) browsers" || return 1
  note_page "browser running" $KIND-browser-running
}

# A LAN on the modem's subnet, which the kernel prefers: nothing opens, and
# the person in front is told why on the screen, once.
notify_calls() { grep -c 'member=Notify' $REC/notify.log; }
notified() { [ "$(notify_calls)" -ge 1 ]; }
scenario_gnome_lan_preferred() {
  gadget ecm $MAC
  echo ADDRESS= >/etc/default/orv-launcher
  ip link add lan0 type dummy && ip addr add 192.0.2.50/24 dev lan0 && ip link set lan0 up || return 1
  MARKS="" BEFORE=$(requests)
  desktop_login && at_work at-work || return 1
  # The launcher's call to the well-known name (GNOME's own daemon behind
  # it passes each notification on to gnome-shell with a Notify of its own),
  # and the shell's word when a notification goes.
  as_me dbus-monitor "type='method_call',destination='org.freedesktop.Notifications',member='Notify'" \
    "type='signal',interface='org.freedesktop.Notifications',member='NotificationClosed'" >$REC/notify.log 2>&1 &
  sleep 2
  mark plug && plug_up && ip route add default via 192.0.2.1 dev "$HOSTIF" && mark link || return 1
  wait_until 300 notified && mark notification || why "no notification in 300 s" || return 1
  # The banner came 4 s after the call under load, and stays while nobody
  # touches the machine.
  sleep 15 && picture $KIND-lan-preferred && sleep 15 || return 1
  ! grep -q member=NotificationClosed $REC/notify.log || why "the notification went at once" || return 1
  [ "$(notify_calls)" = 1 ] || why "$(notify_calls) notifications" || return 1
  grep -q 'through lan0' $REC/notify.log || why "the notification does not name lan0: $(cat $REC/notify.log)" || return 1
  [ "$(requests)" = "$BEFORE" ] && no_browser || why "a browser ran" || return 1
  unit_state_is failed/failed/exit-code/4 || why "the unit is $(unit_state)" || return 1
  say "NOTE ${FUNCNAME[0]#scenario_}: $MARKS; picture $KIND-lan-preferred.png"
}

# ---- the run ----

# Firefox's work in the background, which under emulation took two cores
# for a minute after each start and which the page needs none of, off as
# an administrator turns it off (Debian's Firefox reads /etc/firefox-esr).
firefox_prefs() {
  local p
  for p in browser.newtab.preload browser.newtabpage.enabled dom.ipc.processPrelaunch.enabled \
    browser.safebrowsing.{malware,phishing,downloads,blockedURIs}.enabled browser.search.update \
    browser.region.update.enabled browser.discovery.enabled extensions.{update,getAddons.cache,pocket}.enabled \
    app.normandy.enabled network.{captive-portal-service,connectivity-service,predictor}.enabled \
    media.gmp-manager.updateEnabled; do
    echo "pref(\"$p\", false);"
  done
  echo 'pref("browser.startup.homepage_override.mstone", "ignore");'
  echo 'pref("ui.prefersReducedMotion", 1);'
}

setup() {
  (cd "$SHARE/debs" && apt-get install -y -q ./orv-launcher_*.deb) || return 1
  modprobe dummy_hcd && modprobe libcomposite || return 1
  udevadm monitor --kernel --udev >"$SHARE/udev-monitor.log" 2>&1 &
  mkdir -p $REC /srv/modem && chmod 1777 $REC && fresh_records
  [ -z "$DM" ] || { cp -a /home/$ME $REC/home && firefox_prefs >/etc/firefox-esr/orv-vm.js; }
  # What a KWin script prints, for the window list.
  if [ $KIND = plasma ]; then
    mkdir -p /etc/xdg/QtProject && printf '%s\n' '[Rules]' kwin_scripting.debug=true >/etc/xdg/QtProject/qtlogging.ini
    echo 'for (const w of workspace.windowList()) if (w.normalWindow)
      print("orv-vm:" + (w === workspace.activeWindow ? "*" : " ") + w.caption);' >$REC/windows.js
  fi
  configure_address
  useradd -m -u 1001 -s /bin/bash $OTHER
  echo "@include common-session" >/etc/pam.d/orv-remote
  echo "<html><head><title>$TITLE</title><link rel=icon href=data:,></head><body><h1>ORV LTE MODEM</h1></body></html>" >/srv/modem/index.html
  ip netns add modem
  ip netns exec modem python3 -m http.server --bind 192.0.2.1 --directory /srv/modem 80 \
    >$REC/http.log 2>&1 &
  cat >$BROWSER_BIN <<EOF
#!/bin/sh
# A browser: says what it was given and where it runs, fetches the page, and stays.
echo "\$1 DISPLAY=\${DISPLAY:-} uid=\$(id -u) \$(cat /proc/self/cgroup)" >>$REC/opened
echo "orv-browser: \$1"
w3m -dump "\$1" >>$REC/pages 2>&1
exec sleep 601
EOF
  chmod 755 $BROWSER_BIN
  mkdir -p /etc/systemd/user
  printf '%s\n' '[Unit]' 'Description=A desktop session, as GNOME and Plasma start one' \
    'BindsTo=graphical-session.target' 'Wants=xdg-desktop-autostart.target' \
    >/etc/systemd/user/orv-vm-session.target
}

# Each kind's scenarios, in the order written here: the desktop's own, the
# few that only a real 32-bit system can show, or all the others; on Debian
# 13 not those that the release changes nothing of (the gadget's functions,
# root by hand, the rules, replays, --check, a remote login, the greeter
# range by UID), which Debian 12 runs.
ONE_RELEASE="ecm_local_mac rndis by_hand_root unplug_during_link rule_keeps_tag replays orv_devices remote_session
  login_screen_range"
scenarios_of() {  # kind
  local all
  all=$(grep -o '^scenario_[a-z0-9_]*' "$SHARE/guest.sh" | sed 's/^scenario_//')
  case $1 in
    xfce | plasma) grep '^desktop_' <<<"$all" ;;
    gnome) grep -E '^(desktop|gnome)_' <<<"$all" ;;
    i386) echo ecm_universal_mac unplug_during_link package_start login_gnome_with_modem \
      by_hand_root login_screen_range ;;
    *) grep -vE '^(desktop|gnome)_' <<<"$all" | { [ "$(. /etc/os-release && echo "$VERSION_ID")" = 12 ] && cat ||
      grep -vxE "$(echo $ONE_RELEASE | tr ' ' '|')"; } ;;
  esac
}

main() {
  local t0=$SECONDS name names
  read -ra names <"$SHARE/scenarios"
  [ ${#names[@]} -gt 0 ] || read -ra names <<<"$(scenarios_of "$KIND" | tr '\n' ' ')"
  setup || { say "FAIL setup: see guest.log"; say DONE; return; }
  say "PASS setup: $(uname -r), $(systemctl --version | head -1), installed in $((SECONDS - t0)) s"
  for name in "${names[@]}"; do
    t0=$SECONDS
    SINCE=$(date +%s)
    WHY=
    log "== $name"
    if "scenario_$name"; then
      say "PASS $name ($((SECONDS - t0)) s)"
    else
      say "FAIL $name: ${WHY:-see guest.log}"
      journalctl -b --no-pager --since "@$SINCE" >"$SHARE/journal-$name.log"
    fi
    reset
  done
  local cycles
  cycles=$(grep -c 'the modem side cycled once' "$SHARE/guest.log")
  [ "$cycles" = 0 ] || say "NOTE ECM's host side stayed at carrier 0 until the modem side cycled, $cycles times"
  cp $REC/http.log $REC/launcher.out "$SHARE/" 2>/dev/null
  journalctl -b --no-pager >"$SHARE/journal.log"
  say DONE
}

main
