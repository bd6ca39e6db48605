// SPDX-License-Identifier: MIT
// orv-devices --check: why nothing opens.
#ifndef ORV_TOOLS_DEVICE_CHECK_H_
#define ORV_TOOLS_DEVICE_CHECK_H_

#include <string>

// Checks, one line each on standard output, what orv-launcher would check
// right now, then prints a verdict. 0 when the launcher would open the
// address now, 1 otherwise. `sysfsRoot` stands for /sys.
int CheckDevices(const std::string& sysfsRoot);

// Prints, in one line, the session in front of the first modem's seat (seat0
// when none is attached) if it is the calling user's, or why the page may
// not open for them; 0 when it may, `refused` otherwise.
int CheckSession(const std::string& sysfsRoot, int refused);

// The user unit's start condition: a modem is attached and the page may
// open for the calling user (CheckSession); 0, or `refused` and one line.
int CheckUnitStart(const std::string& sysfsRoot, int refused);

#endif  // ORV_TOOLS_DEVICE_CHECK_H_
