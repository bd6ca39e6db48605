# SPDX-License-Identifier: MIT
# The private world of an end-to-end run; source inside private mount and
# network namespaces, with WORK (an empty directory) and LOGSINK set:
# a tmpfs over /sys for the fake USB tree (root hubs and a keyboard at
# first), a tmpfs /dev whose /dev/log the log sink reads into $WORK/log,
# and an overlay over /usr/bin.
# shellcheck source=fake_usb.sh
. "$(dirname "${BASH_SOURCE[0]}")/fake_usb.sh"
# shellcheck source=../wait.sh
. "$(dirname "${BASH_SOURCE[0]}")/../wait.sh"
WAIT_STEP=0.05

# Runs the calling script again, "$0" "$@", in private mount and network
# namespaces with WORK set to a fresh directory (removed afterwards), and
# ends with its status; inside those namespaces it returns at once. Where
# they can't be had (not root, no iproute2, no namespaces) it says why and
# ends with status WORLD_REFUSED (default 77, ctest's skip), or 1 under
# CI=true, where nothing may be skipped.
enter_world() {
  [ "${ORV_WORLD_INNER:-}" = 1 ] && return 0
  export PATH=$PATH:/usr/sbin:/sbin
  local refused
  refused=$(world_refusal)
  if [ -n "$refused" ]; then
    echo "${0##*/}: $refused" >&2
    [ "${CI:-}" = true ] && exit 1
    exit "${WORLD_REFUSED:-77}"
  fi
  local work rc=0
  work=$(mktemp -d /tmp/orv-world.XXXXXX)
  ORV_WORLD_INNER=1 WORK=$work unshare --mount --net --propagation private \
    bash "$0" "$@" || rc=$?
  rm -rf "$work"
  exit "$rc"
}

# Why this machine can't make the world, with the system's own words and
# what would help; nothing when it can.
world_refusal() {
  local err
  if [ "$(id -u)" != 0 ]; then
    echo "needs root for its private namespaces (run it as root, or with sudo)"
  elif ! command -v ip >/dev/null 2>&1; then
    echo "needs iproute2 (ip)"
  elif ! err=$(unshare --mount --net true 2>&1); then
    echo -n "cannot make mount and network namespaces here: $err"
    case $err in
      *propagation*) echo " (in a chroot, its root must be a mount point: leave it, run mount --bind DIR DIR on the chroot's directory DIR, and enter it again)" ;;
      *) echo " (a container may forbid them: run the tests on the host or in a VM)" ;;
    esac
  fi
}

# Commands to run when the script ends, however it ends.
ON_EXIT=
on_exit() {
  ON_EXIT="$1; $ON_EXIT"
  trap 'eval "$ON_EXIT"' EXIT
}

setup_world() {
  mount -t tmpfs orv-e2e "$WORK"
  mkdir -p "$WORK/olddev" "$WORK/up" "$WORK/ovwork"
  mount --bind /dev "$WORK/olddev"
  mount -t tmpfs orv-dev /dev
  local n
  for n in null zero random urandom full; do
    touch "/dev/$n"
    mount --bind "$WORK/olddev/$n" "/dev/$n"
  done
  ln -s /proc/self/fd /dev/fd
  mount -t tmpfs orv-sys /sys
  # No logind here, as in a container: --check's session line is the same
  # on every machine.
  [ ! -d /run/systemd/system ] || mount -t tmpfs orv-run /run/systemd
  make_tree
  plain_usb_tree
  mount -t overlay orv-bin \
    -o "lowerdir=/usr/bin,upperdir=$WORK/up,workdir=$WORK/ovwork" /usr/bin
  # The opener is a scenario's to install, unless it runs the real one.
  [ "${REAL_OPENER:-}" = 1 ] || rm -f /usr/bin/xdg-open
  # Never on the caller's output, and gone with the script whatever happens.
  "$LOGSINK" /dev/log "$WORK/log" </dev/null >/dev/null 2>"$WORK/logsink.err" &
  SINK=$!
  on_exit 'kill "$SINK" 2>/dev/null || true'
  wait_until 5 test -S /dev/log
}

install_opener() { cp "$1" /usr/bin/xdg-open; chmod 755 /usr/bin/xdg-open; }

# A network interface as the modem's driver makes one, with an address as
# the network manager gives it.
veth() {  # name [address]  documentation range only; no traffic is sent
  ip link add "$1" type veth peer name "p${1:0:14}"
  if [ -n "${2:-}" ]; then ip addr add "$2/24" dev "$1"; fi
}
# The link up, as a network manager leaves it, with a route through the
# modem's gateway; IPv6 off, so that nothing is sent.
link_up() {  # name [gateway]
  sysctl -qw "net.ipv6.conf.$1.disable_ipv6=1" "net.ipv6.conf.p${1:0:14}.disable_ipv6=1"
  ip link set "p${1:0:14}" up && ip link set "$1" up
  [ -z "${2:-}" ] || ip route add default via "$2" dev "$1"
}
