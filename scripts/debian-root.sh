# SPDX-License-Identifier: MIT
# Source it. Debian roots made with mmdebstrap for the package test and the
# VM test, and the lintian run they share.

# An interrupted mmdebstrap may leave /proc and /sys mounted in its tree.
clear_dir() {  # dir
  awk -v d="$1/" 'index($2, d) == 1 {print $2}' /proc/mounts | sort -r | xargs -r umount -l
  rm -rf --one-file-system "$1"
}

# The Debian mirror of this machine's own apt sources, as mmdebstrap takes
# it by default.
machine_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk '$2 !~ /-/ {print $1; exit}'
}

# mmdebstrap SUITE into TARGET (a directory or a tarball), with OPTIONS. A
# mirror in the middle of a sync fails the update of the security suite
# for hours: the root is then made without it, from the machine's mirror,
# and said.
debian_root() {  # suite target [mmdebstrap options...]
  local suite=$1 target=$2 mirror
  shift 2
  mmdebstrap --quiet "$@" "$suite" "$target" && return 0
  echo "NOTE: mmdebstrap failed; ${target##*/} is made without $suite's security suite" >&2
  clear_dir "$target"
  mirror=$(machine_mirror)
  mmdebstrap --quiet "$@" "$suite" "$target" "deb $mirror $suite main" \
    "deb $mirror $suite-updates main"
}

# A root kept under ORV_CACHE (outside the checkout: it is root's) and made
# again when KEY changes; prints its path.
cached_root() {  # name key suite [mmdebstrap options...]
  local root=${ORV_CACHE:-/var/tmp/orv-launcher}/$1
  if [ "$(cat "$root.key" 2>/dev/null)" != "$2" ]; then
    clear_dir "$root" && mkdir -p "${root%/*}"
    debian_root "$3" "$root" "${@:4}" >&2 && echo "$2" >"$root.key" || return 1
  fi
  echo "$root"
}

# lintian on each package, failing on any error or warning; with a root,
# that root's own lintian (whose checks another release's may lack).
lint_debs() {  # [--root DIR] debs...
  local run=() deb rc=0 out ok
  if [ "$1" = --root ]; then
    run=(chroot "$2") && shift 2
    rm -rf "${run[1]}/debs" && mkdir "${run[1]}/debs" && cp "$@" "${run[1]}/debs/"
  fi
  echo "== lintian $("${run[@]}" lintian --version)"
  for deb in "$@"; do
    ok=0
    [ ${#run[@]} = 0 ] || deb=/debs/${deb##*/}
    out=$("${run[@]}" lintian --fail-on error,warning "$deb" 2>&1) || ok=$?
    grep -v 'running with root privileges' <<<"$out" || true
    [ $ok = 0 ] || { echo "lintian: errors or warnings in ${deb##*/}"; rc=1; }
  done
  [ $rc = 0 ] && echo "lintian: no errors, no warnings"
}
