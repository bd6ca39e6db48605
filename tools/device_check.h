// SPDX-License-Identifier: MIT
// orv-devices --check: why nothing opens.
#ifndef ORV_TOOLS_DEVICE_CHECK_H_
#define ORV_TOOLS_DEVICE_CHECK_H_

#include <string>

// Checks, one line each on standard output, what orv-launcher would check
// right now, then prints a verdict. 0 when the launcher would open the
// address now, 1 otherwise. `sysfsRoot` stands for /sys.
int CheckDevices(const std::string& sysfsRoot);

// Prints the calling user's desktop session, or why the page may not open
// there (a login screen's account, no session left); 0 when it may.
int CheckSession();

#endif  // ORV_TOOLS_DEVICE_CHECK_H_
