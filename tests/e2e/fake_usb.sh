# SPDX-License-Identifier: MIT
# A fake USB tree, as the kernel lays it out, under $SYS (default /sys):
# device entries in bus/usb/devices link into devices/..., interfaces are
# subdirectories of their device, class/net/<if> links to <if>'s directory.
# A plug happens in the kernel's order: the device directory and its bus
# entry, then each interface directory (empty) and its bus entry, then,
# later, what each driver adds (net/<if> with its class link, ttyUSB<n>).
# shellcheck disable=SC2034  # used by the scripts that source this
SYS=${SYS:-/sys}
HC=$SYS/devices/pci0000:00/0000:00:14.0
MODEM=$HC/usb1/1-1
NL=$'\n'
# Delays in seconds, as a real kernel and udev showed them (tests/vm on
# Debian 12 and 13, dummy_hcd with an ECM or RNDIS gadget): the interfaces
# come 0-45 ms after the device; the net device 0-110 ms after it, or
# 0.2-1.6 s on the first plug after boot while udev loads the driver's
# module (RNDIS up to 1.9 s); udev renames it 0.1-1.0 s after that.
INTERFACE_DELAY=${INTERFACE_DELAY:-0.015}
DRIVER_DELAY=${DRIVER_DELAY:-0.03}
RENAME_DELAY=${RENAME_DELAY:-0.3}

make_tree() { mkdir -p "$SYS/bus/usb/devices" "$SYS/class/net" "$HC"; }

bus_entry() {  # real-dir  (the entry takes the directory's name)
  ln -s "../../..${1#"$SYS"}" "$SYS/bus/usb/devices/${1##*/}"
}

usb_device() {  # dir vid pid busnum devnum: its attributes, then its bus entry
  mkdir -p "$1"
  printf '%s\n' "$2" >"$1/idVendor"
  printf '%s\n' "$3" >"$1/idProduct"
  printf '%s\n' "$4" >"$1/busnum"
  printf '%s\n' "$5" >"$1/devnum"
  bus_entry "$1"
}

# Root hubs, a hub-attached keyboard: what every machine lists.
plain_usb_tree() {
  usb_device "$HC/usb1" 1d6b 0002 1 1
  usb_device "$HC/usb2" 1d6b 0003 2 1
  usb_device "$HC/usb1/1-2" 046d c31c 1 2
}

# N other devices (not supported), 1-3 to 1-<N+2>, bus 1.
other_devices() {  # N
  local i
  for i in $(seq 3 $(($1 + 2))); do usb_device "$HC/usb1/1-$i" 8087 0024 1 "$i"; done
}

# The modem's directory 1-1 on bus 1 and its bus entry; no interface yet.
modem_dir() { usb_device "$MODEM" 2f71 0151 1 "${1:-5}"; }  # [devnum]

add_interface() {  # number [device-dir]  an interface of configuration 1, empty
  local dev=${2:-$MODEM}
  local dir=$dev/${dev##*/}:1.$1
  mkdir "$dir"
  printf '%02x\n' "$1" >"$dir/bInterfaceNumber"
  bus_entry "$dir"
}

# The network driver's entries: the interface's directory, its class link,
# then its attributes, as device_add makes them.
bind_net() {  # number ifname [operstate]
  local dir=$MODEM/1-1:1.$1/net/$2
  mkdir -p "$dir"
  class_link "$dir"
  printf '%s' "${3:-up$NL}" >"$dir/operstate"
}
class_link() { ln -s "../..${1#"$SYS"}" "$SYS/class/net/${1##*/}"; }  # an interface's directory
bind_tty() { mkdir -p "$MODEM/1-1:1.$1/$2/tty/$2"; }  # number tty

# udev's rename (usb0 to enx<MAC>): the directory moves, the class link follows.
rename_net() {  # number old new
  mv "$MODEM/1-1:1.$1/net/$2" "$MODEM/1-1:1.$1/net/$3"
  rm "$SYS/class/net/$2"
  class_link "$MODEM/1-1:1.$1/net/$3"
}

# Drivers' entries first, then the interfaces, then the device.
unplug_modem() {
  local link
  for link in "$SYS"/class/net/*; do
    case $(readlink "$link") in *"/1-1/"*) rm -f "$link" ;; esac
  done
  rm -f "$SYS"/bus/usb/devices/1-1:*
  rm -rf "$MODEM"/1-1:*
  rm -f "$SYS/bus/usb/devices/1-1"
  rm -rf "$MODEM"
}
set_state() { printf '%s' "$1" >"$MODEM/1-1:1.0/net/${2:-usb0}/operstate"; }  # state [ifname]

# Interface 0 the network interface (up unless told), interface 2 a serial
# port; their drivers bind after DRIVER_DELAY.
modem_interfaces() {  # [operstate] [ifname]
  add_interface 0
  add_interface 2
  sleep "$DRIVER_DELAY"
  bind_net 0 "${2:-usb0}" "${1:-up$NL}"
  bind_tty 2 ttyUSB1
}
full_modem() { modem_dir; sleep "$INTERFACE_DELAY"; modem_interfaces "$@"; }  # [operstate] [ifname]
# A modem with a serial port only: the interface wait goes on.
unprofiled_modem() { modem_dir; add_interface 2; bind_tty 2 ttyUSB1; }

# Makes `first` listed before `second` in `dir` (readdir order), or fails:
# what a scenario needs of the order must hold, or it proves nothing. tmpfs
# lists the newest entry first on some kernels, the oldest on others; a
# rename makes an entry the newest.
listed_before() {  # dir first second
  local try
  for try in 1 2; do
    [ "$(ls -f "$1" | grep -m1 -Fx -e "$2" -e "$3")" = "$2" ] && return 0
    mv "$1/$2" "$1/.orv-moving" && mv "$1/.orv-moving" "$1/$2"
  done
  echo "FAIL: the simulation lists $3 before $2 in $1" >&2
  return 1
}
