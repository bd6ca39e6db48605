// SPDX-License-Identifier: MIT
// The link test: is a network interface up and does it hold an IPv4 address?
#ifndef ORV_LAUNCHER_CHECKCONNECTION_H_
#define ORV_LAUNCHER_CHECKCONNECTION_H_

#include <string>

// Thread entry: `name` is the interface name's characters, which must stay
// valid until the thread ends. Tests every 2 s; returns `name` once the test
// passes, or null once the interface no longer exists (renamed by udev, or
// unplugged). Never gives up otherwise.
void* chco_func(void* name);

// One test: true when "<netClassDir><name>/operstate" holds no "down" and
// the interface holds an IPv4 address. False at once for an empty name.
bool CheckConnection(const std::string& name, const std::string& netClassDir = "/sys/class/net/");

// One interface's link, read without a word: what the link test decides on.
struct ORV_Link_Status {
  std::string State;    // one read of "<netClassDir><name>/operstate", at
                        // most 80 bytes, line feed kept; empty if unreadable
  std::string Address;  // its IPv4 address; empty when none, or not asked
  bool bDown = false;   // the state says "down", so no address was asked
  bool Up() const { return !bDown && Address.find('.') != std::string::npos; }
};
ORV_Link_Status ReadLink(const std::string& name,
                         const std::string& netClassDir = "/sys/class/net/");

// Sets `address` to the interface's IPv4 address in dotted-decimal form, or
// empty when it has none (or the kernel can't be asked). False only for an
// empty name, which leaves `address` alone.
bool GetIPInfo(std::string& address, const std::string& name);

#endif  // ORV_LAUNCHER_CHECKCONNECTION_H_
