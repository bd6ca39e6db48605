#!/bin/bash
# SPDX-License-Identifier: MIT
# The launcher on a real kernel, udev and systemd: builds the amd64 and
# i386 packages and boots a Debian 12 and a Debian 13 guest, a 32-bit
# Debian 12 guest, a Debian 12 Xfce desktop, and Debian 13 GNOME and
# Plasma desktops with them (tests/vm/host.sh).
# Root, after scripts/install-deps.sh --ci; takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
ctest --test-dir "${BUILD_DIR:-build}" -L vm --verbose
