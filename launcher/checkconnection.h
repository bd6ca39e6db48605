// SPDX-License-Identifier: MIT
// The link test: is a network interface up and does it hold an IPv4 address?
#ifndef ORV_LAUNCHER_CHECKCONNECTION_H_
#define ORV_LAUNCHER_CHECKCONNECTION_H_

#include <cstdint>
#include <string>
#include <vector>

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

// The modem's own page is at the gateway that its link was given: the
// first route on the interface, in the kernel's order, whose gateway lies
// in the subnet of one of the interface's IPv4 addresses. `routes` is the
// text of /proc/net/route; `subnets` the interface's addresses with their
// masks. Empty when there is none, with `why` saying so.
struct ORV_Subnet {
  uint32_t Address = 0;  // network byte order, as in struct in_addr
  uint32_t Mask = 0;
};
std::string ChooseGateway(const std::string& routes, const std::string& name,
                          const std::vector<ORV_Subnet>& subnets, std::string& why);

// The IPv4 addresses and masks of interface `name` now.
std::vector<ORV_Subnet> InterfaceSubnets(const std::string& name);

// The interface through which the kernel would send to `address` (a
// dotted quad) now, as rtnetlink's RTM_GETROUTE answers it, policy routing
// included; empty when it has no route, or can't be asked.
std::string RouteInterface(const std::string& address);

// In place of the address, asks for the modem's own page: the unit passes
// it when no address is configured, and orv-devices reads it the same way.
constexpr char kGatewayOption[] = "--gateway";

// "http://GATEWAY/" for the modem's link `name`, read now: a gateway that
// ChooseGateway finds and the kernel reaches through `name` itself. Empty
// when there is none, with `why` saying why.
std::string GatewayAddress(const std::string& name, std::string& why);

#endif  // ORV_LAUNCHER_CHECKCONNECTION_H_
