# A fake USB tree, as the kernel lays it out, under $SYS (default /sys):
# device entries in bus/usb/devices link into devices/..., interfaces are
# subdirectories of their device, class/net/<if> links to <if>'s directory.
# shellcheck disable=SC2034  # used by the scripts that source this
SYS=${SYS:-/sys}
HC=$SYS/devices/pci0000:00/0000:00:14.0
MODEM=$HC/usb1/1-1
NL=$'\n'

make_tree() { mkdir -p "$SYS/bus/usb/devices" "$SYS/class/net" "$HC" "$SYS/staging"; }

attrs() {  # dir vid pid busnum devnum
  mkdir -p "$1"
  printf '%s\n' "$2" >"$1/idVendor"
  printf '%s\n' "$3" >"$1/idProduct"
  printf '%s\n' "$4" >"$1/busnum"
  printf '%s\n' "$5" >"$1/devnum"
}

# Root hubs, a hub-attached keyboard: what every machine lists.
plain_usb_tree() {
  attrs "$HC/usb1" 1d6b 0002 1 1
  attrs "$HC/usb2" 1d6b 0003 2 1
  ln -s ../../../devices/pci0000:00/0000:00:14.0/usb1 "$SYS"/bus/usb/devices/usb1
  ln -s ../../../devices/pci0000:00/0000:00:14.0/usb2 "$SYS"/bus/usb/devices/usb2
  attrs "$HC/usb1/1-2" 046d c31c 1 2
  ln -s ../../../devices/pci0000:00/0000:00:14.0/usb1/1-2 "$SYS"/bus/usb/devices/1-2
}

# N other devices (not supported), 1-3 to 1-<N+2>, bus 1.
other_devices() {  # N
  local i
  for i in $(seq 3 $(($1 + 2))); do
    attrs "$HC/usb1/1-$i" 8087 0024 1 "$i"
    ln -s "../../../devices/pci0000:00/0000:00:14.0/usb1/1-$i" "$SYS/bus/usb/devices/1-$i"
  done
}

# The modem's directory 1-1 (bus 1, device 5) with no interface yet.
modem_dir() { attrs "$MODEM" 2f71 0151 1 5; }

# Builds interface 1.<n> in the staging area; `place_interface` moves it in
# at once, so the launcher never sees it half made.
stage_net_interface() {  # operstate
  local d=$SYS/staging/1-1:1.0
  mkdir -p "$d/net/usb0"
  printf '%s' "$1" >"$d/net/usb0/operstate"
}
stage_tty_interface() {
  mkdir -p "$SYS"/staging/1-1:1.2/ttyUSB1/tty/ttyUSB1
}
place_interfaces() {
  local d name
  # The class link first: dangling until its target is moved in.
  [ -d "$SYS"/staging/1-1:1.0/net/usb0 ] &&
    ln -sf ../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/net/usb0 \
      "$SYS"/class/net/usb0
  for d in "$SYS"/staging/1-1:*; do
    name=${d##*/}
    mv "$d" "$MODEM/$name"
    ln -s "../../../devices/pci0000:00/0000:00:14.0/usb1/1-1/$name" \
      "$SYS/bus/usb/devices/$name"
  done
}
plug_modem() { ln -s ../../../devices/pci0000:00/0000:00:14.0/usb1/1-1 "$SYS"/bus/usb/devices/1-1; }
unplug_modem() { rm -f "$SYS"/bus/usb/devices/1-1*; rm -rf "$MODEM"; }
set_state() { printf '%s' "$1" >"$MODEM/1-1:1.0/net/usb0/operstate"; }

# A complete modem, plugged in: its network interface up unless told.
full_modem() {  # [operstate]
  modem_dir
  stage_net_interface "${1:-up$NL}"
  stage_tty_interface
  place_interfaces
  plug_modem
}

