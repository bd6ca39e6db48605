// SPDX-License-Identifier: MIT
// Which address opens for the modem's link: the one place that decides
// it, for the launcher and for orv-devices --check alike.
#ifndef ORV_PAGE_PAGE_ADDRESS_H_
#define ORV_PAGE_PAGE_ADDRESS_H_

#include <string>
#include <vector>

#include "kernel_routes.h"

// In place of an address, asks for the modem's own page. The unit passes
// it when no address is configured.
constexpr char kGatewayOption[] = "--gateway";

// Where the package's unit reads ADDRESS from, as the build placed it.
extern const char kDefaultsFile[];

// True when `configured` asks for the modem's own page: empty (ADDRESS=
// with nothing after it) or --gateway.
bool WantsGateway(const std::string& configured);

// The address that opens for the modem's link `link`: `configured` as it
// stands, or, when WantsGateway(configured), "http://GATEWAY/" for the
// gateway of the link that the kernel reaches through the link itself.
// Empty when there is none, with `why` saying why.
std::string PageAddress(const std::string& configured, const std::string& link, std::string& why);

// The modem's gateway among `routes`: the first route of interface
// `index` (named `name` in `why`) whose gateway lies in the subnet of one
// of its addresses. Empty when there is none, with `why` saying so.
std::string ChooseGateway(const std::vector<ORV_Route>& routes, unsigned index,
                          const std::string& name, const std::vector<ORV_Subnet>& subnets,
                          std::string& why);

// ADDRESS as the unit gets it from the defaults file at `path`: its last
// ADDRESS= line, unquoted; --gateway when the file sets none.
std::string ConfiguredAddress(const char* path = kDefaultsFile);

#endif  // ORV_PAGE_PAGE_ADDRESS_H_
