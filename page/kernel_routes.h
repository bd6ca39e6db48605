// SPDX-License-Identifier: MIT
// What the kernel's routing says about the modem's link, asked over
// rtnetlink (libmnl), as `ip route` and `ip addr` ask it. Interfaces are
// named by index, which a rename leaves alone.
#ifndef ORV_PAGE_KERNEL_ROUTES_H_
#define ORV_PAGE_KERNEL_ROUTES_H_

#include <cstdint>
#include <string>
#include <vector>

// Addresses are in network byte order, as in struct in_addr.
struct ORV_Subnet {
  uint32_t Address = 0;
  uint32_t Mask = 0;
};
struct ORV_Route {
  unsigned Oif = 0;  // the interface it leaves through
  uint32_t Gateway = 0;
};

// The interface's IPv4 addresses with their masks, now.
std::vector<ORV_Subnet> InterfaceSubnets(unsigned index);

// The main table's IPv4 unicast routes that have a gateway, in the
// kernel's order (the order of /proc/net/route), every interface's.
std::vector<ORV_Route> GatewayRoutes();

// The index of the interface through which the kernel would send to
// `address` (a dotted quad) now, policy routing included; 0 when it has
// no route, or can't be asked within a second.
unsigned RouteInterface(const std::string& address);

// The name of interface `index`, or "interface INDEX" once it is gone.
std::string InterfaceName(unsigned index);

#endif  // ORV_PAGE_KERNEL_ROUTES_H_
