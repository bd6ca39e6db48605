#!/bin/bash
# SPDX-License-Identifier: MIT
# The launcher on a real kernel, udev and systemd: boots a Debian guest
# under QEMU for each suite, where guest.sh installs the packages that
# scripts/package.sh (or, for Debian 13, scripts/trixie.sh) made, plugs a USB gadget modem in and reads what
# happens. Root only; the guests reach no network.
#   tests/vm/host.sh [SUITE...]   default: bookworm trixie bookworm-i386
#                                 bookworm-xfce trixie-gnome trixie-plasma,
#                                 side by side (about four vCPUs at a
#                                 time: see main)
#   tests/vm/host.sh --images [SUITE...]   their images alone, which CI
#                                 makes while its earlier steps run
# A suite ending in -i386 is a 32-bit x86 system (Debian 13 has no i386
# kernel): qemu-system-i386, the 686-pae kernel, the i386 package. One
# ending in -xfce, -gnome or -plasma is a real desktop (LightDM and Xfce on X11, or
# GDM and GNOME, or SDDM and Plasma 6, on Wayland, with Firefox) on a
# screen that QEMU takes pictures of. guest.sh picks the scenarios for each kind, unless
# ORV_VM_SCENARIOS names them.
# ORV_VM_DIR (default /var/tmp/orv-launcher/vm: root's, outside the
# checkout, and kept from one checkout to the next) caches the images and
# keeps each run's records; ORV_VM_LIMIT is each
# guest's time limit in seconds (default 2700); ORV_VM_DEB names another
# package to install (say, an older one); ORV_VM_PREBUILT=1 takes the
# packages already in build-deb-*/ (CI's, made by the steps before) rather
# than building them again; ORV_VM_SCENARIOS runs only the scenarios it
# names (blank-separated).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/need.sh
. scripts/debian-root.sh
need mmdebstrap qemu-system-x86_64 qemu-system-i386 mke2fs
TOP=$PWD
OUT=$(realpath -m "${ORV_VM_DIR:-/var/tmp/orv-launcher/vm}")
LIMIT=${ORV_VM_LIMIT:-2700}
# What a desktop user's system has of what the launcher touches: udev,
# systemd with a user manager (logind, linger, the user bus), xdg-open;
# and the rig: a kernel with dummy_hcd, a web server and a text browser.
PACKAGES=systemd-sysv,passwd,login,udev,libpam-systemd,dbus-user-session,kmod,iproute2,procps,python3,w3m,xdg-utils,busybox
# A desktop's network manager, and the modem side's DHCP server.
NETWORK=network-manager,dnsmasq-base
# Desktops as Debian installs them, with Firefox, Debian's default browser:
# LightDM logs the person in to Xfce on X11, GDM to GNOME on Wayland.
XFCE=xserver-xorg-core,xserver-xorg-input-libinput,x11-utils,xauth,lightdm,lightdm-gtk-greeter
XFCE=$XFCE,xfce4-session,xfwm4,xfce4-panel,xfdesktop4,xfce4-settings,exo-utils,xfce4-helpers,xfce4-notifyd
XFCE=$XFCE,fonts-dejavu-core,adwaita-icon-theme,firefox-esr
GNOME=gdm3,gnome-session,gnome-shell,xwayland,libgl1-mesa-dri,libglib2.0-bin,dconf-cli
GNOME=$GNOME,fonts-cantarell,fonts-dejavu-core,adwaita-icon-theme,firefox-esr
# SDDM to Plasma 6 on Wayland, in the same Debian 13 image as GNOME. Each
# desktop's person works in a terminal: foot on Wayland, xterm on X11.
PLASMA=sddm,plasma-workspace,plasma-desktop,kwin-wayland,breeze,breeze-icon-theme,kde-cli-tools
PLASMA=$PLASMA,fonts-noto-core,qdbus-qt6,foot
XFCE=$XFCE,xterm
# The guest's kernel needs only these to mount its root. An initramfs of
# them alone is made at once, where Debian's default (MODULES=most) took
# over 14 minutes of a 32-bit root's build under qemu-user; and it boots
# faster under TCG.
INITRAMFS='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d"
echo MODULES=list >"$1/etc/initramfs-tools/conf.d/orv-vm"
printf "%s\n" virtio_pci virtio_blk ext4 crc32c_generic >"$1/usr/share/initramfs-tools/modules.d/orv-vm"'
RESULT_RE='ORV-VM: (PASS|FAIL|NOTE|DONE).*'

# The guest's start: mount the share, run guest.sh from it, power off.
unit_text() {
  cat <<'EOF'
[Unit]
Description=orv-launcher VM test
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'mkdir -p /mnt/orv && mount -t 9p -o trans=virtio,version=9p2000.L orv /mnt/orv && bash /mnt/orv/guest.sh >/mnt/orv/guest.log 2>&1'
ExecStopPost=/bin/systemctl poweroff --no-block
[Install]
WantedBy=multi-user.target
EOF
}

customize() {  # tree suite
  local t=$1
  echo orv-vm >"$t/etc/hostname"
  chroot "$t" useradd -m -u 1000 -s /bin/bash desk
  # Login screens' own accounts, for the emulated logins: a system one, as
  # GDM's Debian-gdm, and one in the greeter range that systemd 258
  # reserves (not a system account). A desktop has its own.
  if ! desktop "$2"; then
    chroot "$t" useradd -r -m -u 995 -s /bin/false greeter
    chroot "$t" useradd -m -K UID_MAX=60705 -u 60578 -s /bin/false gdm-greeter
  fi
  # NetworkManager only where a scenario starts it: elsewhere the test
  # gives the link its address.
  [ ! -e "$t/usr/sbin/NetworkManager" ] ||
    chroot "$t" systemctl disable NetworkManager.service NetworkManager-wait-online.service 2>/dev/null
  unit_text >"$t/etc/systemd/system/orv-vm.service"
  chroot "$t" systemctl enable orv-vm.service 2>/dev/null
  chroot "$t" systemctl mask getty@tty1.service serial-getty@ttyS0.service apt-daily.timer \
    apt-daily-upgrade.timer man-db.timer e2scrub_all.timer fstrim.timer 2>/dev/null
  cp -L "$t/vmlinuz" "$t/initrd.img" "${t%/*}/"
}

# The display manager logs the person in once the guest starts it. Firefox
# starts as on a user's system: its first-run pages and data-reporting
# notice settled by policy, as administrators do, and a profile made once.
customize_desktop() {  # tree suite
  local t=$1
  chroot "$t" systemctl set-default multi-user.target 2>/dev/null
  # Firefox ESR 140 reads no /etc/firefox-esr/policies: about:policies says
  # the service is inactive there.
  echo '{"policies": {"DisableTelemetry": true, "DisableFirefoxStudies": true,
  "DontCheckDefaultBrowser": true, "OverrideFirstRunPage": "", "OverridePostUpdatePage": "",
  "UserMessaging": {"SkipOnboarding": true, "WhatsNew": false, "MoreFromMozilla": false},
  "Preferences": {"datareporting.policy.firstRunURL": {"Value": "", "Status": "locked"}}}}' \
    >"$t/usr/lib/firefox-esr/distribution/policies.json"
  local d
  for d in $(desktops_of "$2"); do "customize_$d" "$t"; done
  mount -t proc proc "$t/proc" && mount -t tmpfs tmpfs "$t/dev/shm" || return 1
  chroot "$t" runuser -u desk -- env HOME=/home/desk timeout 120 firefox-esr --headless \
    --screenshot /tmp/first-start.png about:blank >/dev/null 2>&1
  umount "$t/dev/shm" "$t/proc"
  rm -f "$t/tmp/first-start.png"
}
# Firefox is the preferred browser, as Xfce's Default Applications sets it.
# X blanks the screen after 10 idle minutes, and then shows no picture.
customize_xfce() {  # tree
  mkdir -p "$1/etc/lightdm/lightdm.conf.d" "$1/home/desk/.config/xfce4" "$1/etc/X11/xorg.conf.d"
  printf '%s\n' 'Section "ServerFlags"' 'Option "BlankTime" "0"' 'Option "StandbyTime" "0"' \
    'Option "SuspendTime" "0"' 'Option "OffTime" "0"' EndSection >"$1/etc/X11/xorg.conf.d/10-orv-vm.conf"
  printf '%s\n' '[Seat:*]' autologin-user=desk autologin-session=xfce >"$1/etc/lightdm/lightdm.conf.d/50-orv-vm.conf"
  echo WebBrowser=firefox >"$1/home/desk/.config/xfce4/helpers.rc"
  chroot "$1" chown -R desk: /home/desk/.config
}
# Wayland stays on; the screen neither blanks nor locks while a case waits.
customize_gnome() {  # tree
  printf '%s\n' '[daemon]' AutomaticLoginEnable=true AutomaticLogin=desk >"$1/etc/gdm3/daemon.conf"
  mkdir -p "$1/etc/dconf/profile" "$1/etc/dconf/db/local.d"
  printf '%s\n' user-db:user system-db:local >"$1/etc/dconf/profile/user"
  printf '%s\n' '[org/gnome/desktop/session]' 'idle-delay=uint32 0' '[org/gnome/desktop/screensaver]' \
    'lock-enabled=false' '[org/gnome/desktop/lockdown]' 'disable-lock-screen=true' \
    >"$1/etc/dconf/db/local.d/00-orv-vm"
  chroot "$1" dconf update
}
# Nor does Plasma's screen lock, and windows appear without animation.
customize_plasma() {  # tree
  mkdir -p "$1/etc/sddm.conf.d" "$1/etc/xdg"
  printf '%s\n' '[Autologin]' User=desk Session=plasma >"$1/etc/sddm.conf.d/50-orv-vm.conf"
  printf '%s\n' '[Daemon]' Autolock=false LockOnResume=false >"$1/etc/xdg/kscreenlockerrc"
  printf '%s\n' '[KDE]' AnimationDurationFactor=0 >"$1/etc/xdg/kdeglobals"
  printf '%s\n' '[AC][Display]' DimDisplayWhenIdle=false TurnOffDisplayWhenIdle=false \
    '[AC][SuspendAndShutdown]' AutoSuspendAction=0 >"$1/etc/xdg/powerdevilrc"
}

arch_of() { [[ $1 == *i386 ]] && echo i386 || echo amd64; }  # suite
desktop_of() { case $1 in *-xfce) echo xfce ;; *-gnome) echo gnome ;; *-plasma) echo plasma ;; esac; }
desktop() { [ -n "$(desktops_of "$1")" ]; }  # suite or image
DESKTOPS="bookworm-xfce trixie-gnome trixie-plasma"
SUITES="bookworm trixie bookworm-i386 $DESKTOPS"
# GNOME and Plasma share one Debian 13 image; each display manager is
# started by the test, none at boot.
image_of() { case $1 in trixie-gnome | trixie-plasma) echo trixie-desktop ;; *) echo "$1" ;; esac; }
desktops_of() {  # suite or image
  local s
  for s in $DESKTOPS; do [ "$1" != "$s" ] && [ "$1" != "$(image_of "$s")" ] || desktop_of "$s"; done
}
qemu_of() { [ "$(arch_of "$1")" = i386 ] && echo qemu-system-i386 || echo qemu-system-x86_64; }
packages_of() {  # image
  local d list=$PACKAGES,linux-image-amd64
  [ "$(arch_of "$1")" != i386 ] || { echo "$PACKAGES,linux-image-686-pae" && return; }
  desktop "$1" || list+=,$NETWORK
  for d in $(desktops_of "$1"); do d=${d^^} && list+=,${!d}; done
  echo "$list"
}


# A cached image, made again when what it is made of changes; by one of
# the guests that share it.
image() {  # image -> its folder
  local dir=$OUT/$1 key d lock
  key=$({ echo "$1 $(packages_of "$1") $INITRAMFS"; declare -f customize $(! desktop "$1" || echo customize_desktop) \
    $(for d in $(desktops_of "$1"); do echo "customize_$d"; done) unit_text; } | sha256sum | cut -c1-16)
  exec {lock}>"$OUT/$1.lock" && flock "$lock"
  if [ "$(cat "$dir/key" 2>/dev/null)" != "$key" ]; then
    clear_dir "$dir" && mkdir -p "$dir"
    debian_root "${1%%-*}" "$dir/tree" --variant=apt --architectures="$(arch_of "$1")" \
      --include="$(packages_of "$1")" --dpkgopt='path-exclude=/usr/share/{doc,man,locale}/*' \
      --essential-hook="$INITRAMFS" \
      >"$dir/build.log" 2>&1 || { tail -20 "$dir/build.log" >&2; return 1; }
    sed -n "s/^NOTE/[$1] NOTE/p" "$dir/build.log" >&2
    customize "$dir/tree" "$1" && { ! desktop "$1" || customize_desktop "$dir/tree" "$1"; } &&
      mke2fs -q -t ext4 -L root -d "$dir/tree" "$dir/root.img" 8G >>"$dir/build.log" 2>&1 &&
      clear_dir "$dir/tree" && echo "$key" >"$dir/key" || return 1
  fi
  echo "$dir"
}

# Per plug, from udevadm monitor's record: when the interfaces, the net
# device, udev's rename and udev's own "add" for it came, in ms.
event_timings() {  # udev-monitor.log
  awk '
    function ms(t) { return sprintf("%d", (t - dev) * 1000) }
    { gsub(/[][]/, " "); t = $2; hostnet = $4 ~ /\/usb[0-9]+\/.*\/net\/[^\/]+$/ }
    $1 == "KERNEL" && $3 == "add" && $4 ~ /\/usb[0-9]+\/[0-9]+-[0-9]+$/ { dev = t; n++; i = nd = mv = 0 }
    $1 == "KERNEL" && $3 == "add" && $4 ~ /:1\.0$/ && !i { i = t }
    $1 == "KERNEL" && $3 == "add" && hostnet && !nd { nd = t }
    $1 == "KERNEL" && $3 == "move" && hostnet && !mv { mv = t }
    $1 == "UDEV" && $3 == "add" && hostnet && dev && nd {
      printf "plug %d: interface +%s ms, net device +%s ms, rename +%s ms, udev add +%s ms\n",
        n, ms(i), ms(nd), mv ? sprintf("%d", (mv - nd) * 1000) : "-", mv ? sprintf("%d", (t - mv) * 1000) : "-"
      dev = 0
    }' "$1"
}

# KVM only once a guest's kernel is seen to run under it: on some hosts
# /dev/kvm is writable, yet a guest prints nothing there. The kernel, with
# no root to mount, panics at once and QEMU ends.
accel() {  # suite image-dir -> kvm or tcg
  [ -w /dev/kvm ] || { echo tcg; return; }
  local log=$2/kvm-probe.log
  rm -f "$log"
  timeout --kill-after=5 30 "$(qemu_of "$1")" -accel kvm -m 256 -display none -no-reboot \
    -nic none -serial "file:$log" -kernel "$2/vmlinuz" -append "console=ttyS0 panic=-1" \
    >/dev/null 2>&1
  grep -aq 'Kernel panic' "$log" 2>/dev/null && echo kvm || echo tcg
}

boot() {  # suite image-dir run-dir accel
  local size=(-m 1536 -smp 1)
  # A screen of 1024x768 (the EDID's preferred mode): QEMU's default,
  # 1280x800, has a third more pixels for the CPU to draw.
  ! desktop "$1" || size=(-m 3072 -smp 2 -vga std -global VGA.xres=1024 -global VGA.yres=768
    -qmp "unix:$3/qmp,server=on,wait=off")
  # llvmpipe's JIT crashed gnome-shell on QEMU 7.2's emulated AVX2.
  [ "$(desktop_of "$1")" = xfce ] || ! desktop "$1" ||
    size=(-cpu max,avx=off,avx2=off,fma=off,f16c=off,vaes=off,vpclmulqdq=off -m 4G "${size[@]:2}")
  timeout --kill-after=10 "$LIMIT" "$(qemu_of "$1")" -accel "$4" "${size[@]}" \
    -display none -no-reboot -nic none -serial "file:$3/console.log" \
    -kernel "$2/vmlinuz" -initrd "$2/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 quiet panic=-1 systemd.show_status=0" \
    -drive "file=$2/root.img,format=raw,if=virtio,snapshot=on" \
    -virtfs "local,path=$3,mount_tag=orv,security_model=none" || true
}

# The guest asks for a picture of its screen with NAME.shot in the share;
# QEMU saves it as NAME.png there, and the request goes. QMP answers once
# the file is written.
screenshots() {  # run-dir
  local want
  while sleep 1; do
    for want in "$1"/*.shot; do
      [ -e "$want" ] || continue
      timeout 60 python3 -c '
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rw")
f.readline()
for cmd in ({"execute": "qmp_capabilities"},
            {"execute": "screendump", "arguments": {"filename": sys.argv[2], "format": "png"}}):
    f.write(json.dumps(cmd) + "\n")
    f.flush()
    while "event" in (r := json.loads(f.readline())):
        pass
    if "error" in r:
        sys.exit(r["error"]["desc"])' "$1/qmp" "${want%.shot}.png" || echo "screendump: ${want##*/}" >&2
      rm -f "$want"
    done
  done
}

# Builds (or reuses) the image, boots it with guest.sh and the package,
# and prints the guest's results; false unless every scenario passed. A
# guest kernel that panics (seen once: a double fault in dummy_hcd's timer
# under TCG) is booted once more, and said.
guest() {  # suite
  local suite=$1 img run start try how shots pid
  img=$(image "$(image_of "$suite")") || { echo "[$suite] ORV-VM: FAIL image: mmdebstrap failed"; return 1; }
  for pid in ${AFTER:-}; do
    while kill -0 "$pid" 2>/dev/null; do sleep 5; done
  done
  how=$(accel "$suite" "$img")
  echo "[$suite] accelerator: $how"
  run=$OUT/$suite-run
  for try in 1 2; do
    rm -rf "$run" && mkdir -p "$run/debs"
    cp "$(deb_of "$suite")" "$run/debs/"
    cp tests/vm/guest.sh tests/wait.sh "$run/"
    echo "${ORV_VM_SCENARIOS:-}" >"$run/scenarios"
    start=$SECONDS shots=
    { desktop_of "$suite" | grep . || arch_of "$suite"; } >"$run/kind"
    if desktop "$suite"; then
      screenshots "$run" &
      shots=$!
    fi
    boot "$suite" "$img" "$run" "$how"
    [ -z "$shots" ] || kill "$shots" 2>/dev/null
    grep -aq 'Kernel panic' "$run/console.log" && [ $try = 1 ] || break
    cp "$run/console.log" "$OUT/$suite-panic.log"
    echo "[$suite] the guest's kernel panicked ($OUT/$suite-panic.log); booting it again"
  done
  grep -aoE "$RESULT_RE" "$run/console.log" | sed "s/^/[$suite] /" | tr -d '\r' || true
  event_timings "$run/udev-monitor.log" >"$run/event-timings.txt" 2>/dev/null
  echo "[$suite] boot and scenarios: $((SECONDS - start)) s; records in $run"
  grep -aq 'ORV-VM: DONE' "$run/console.log" && ! grep -aq 'ORV-VM: FAIL' "$run/console.log"
}

# Each release's guests install that release's own build of the package.
build_of() { [[ $1 == trixie* ]] && echo trixie-amd64 || arch_of "$1"; }  # suite or build
deb_of() {  # suite or build -> the orv-launcher package for it
  local arch
  arch=$(arch_of "$1")
  if [ -n "${ORV_VM_DEB:-}" ] && [ "$arch" = amd64 ]; then
    realpath "$ORV_VM_DEB"
  else
    echo "$TOP"/build-deb-"$(build_of "$1")"/orv-launcher_*_"$arch".deb
  fi
}

# Each suite's image, side by side; nothing is booted.
images() {  # suite...
  local img pid pids=() rc=0 start=$SECONDS
  [[ " $* " != *-i386\ * ]] || scripts/enable-i386.sh >/dev/null  # for mmdebstrap
  mkdir -p "$OUT"
  for img in $(for suite; do image_of "$suite"; done | sort -u); do
    image "$img" >/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
  echo "vm: images made in $((SECONDS - start)) s"
  return $rc
}

main() {
  local only_images=
  [ "${1:-}" != --images ] || { only_images=1 && shift; }
  local suites=("$@") suite rc=0 pids=()
  if [ "$(id -u)" != 0 ]; then
    echo "vm: needs root (mmdebstrap, QEMU's share)"
    [ "${CI:-}" = true ] && return 1 || return 77
  fi
  [ ${#suites[@]} -gt 0 ] || read -ra suites <<<"$SUITES"
  [ -z "$only_images" ] || { images "${suites[@]}"; return; }
  # The user's packages, as scripts/package.sh made them on Debian 12 and
  # scripts/trixie.sh on Debian 13.
  local builds build
  builds=$(for suite in "${suites[@]}"; do build_of "$suite"; done | sort -u)
  [[ $builds != *i386* ]] || scripts/enable-i386.sh >/dev/null  # for mmdebstrap
  for build in $builds; do
    if [ -n "${ORV_VM_DEB:-}" ] && [ "$(arch_of "$build")" = amd64 ]; then
      :
    elif [ "${ORV_VM_PREBUILT:-}" = 1 ] && [ -f "$(deb_of "$build")" ]; then
      echo "vm: the package made before: $(deb_of "$build")"
    elif [[ $build == trixie* ]]; then
      scripts/trixie.sh --package >/dev/null
    else
      scripts/package.sh "$build" >/dev/null
    fi
    [ -f "$(deb_of "$build")" ] || { echo "no package: $(deb_of "$build")" >&2; return 1; }
  done
  mkdir -p "$OUT"
  echo "vm: ${suites[*]}, limit ${LIMIT} s per guest"
  # About four vCPUs on CI's two cores: with five, Firefox took 5 minutes
  # to load and KWin hung. The plain guests (one vCPU each) start at once,
  # the 32-bit one once the last amd64 one is done. The first desktop (two
  # vCPUs) starts at once, the second after it, the third once the first
  # and every plain guest are done. Images are made at once, side by side.
  local first= last= plain=() amd64= desktops=0 after
  for suite in "${suites[@]}"; do
    if desktop "$suite"; then
      desktops=$((desktops + 1))
      case $desktops in 1) after= ;; 2) after=$last ;; *) after="$first ${plain[*]}" ;; esac
    else
      [ "$(arch_of "$suite")" = i386 ] && after=$amd64 || after=
    fi
    AFTER=$after guest "$suite" >"$OUT/$suite.out" 2>&1 &
    pids+=($!)
    if ! desktop "$suite"; then
      plain+=($!)
      [ "$(arch_of "$suite")" = i386 ] || amd64=$!
    else
      first=${first:-$!} last=$!
    fi
  done
  for i in "${!suites[@]}"; do
    wait "${pids[$i]}" || rc=1
    cat "$OUT/${suites[$i]}.out"
  done
  return $rc
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0  # sourced: the functions only
main "$@"
