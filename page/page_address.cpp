// SPDX-License-Identifier: MIT
#include "page_address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "unique_fd.h"

// ORV_DEFAULTS is set by the build; ConfiguredAddress reads this path by default.
const char kDefaultsFile[] = ORV_DEFAULTS;

namespace {

// The address is taken in network byte order, as in_addr stores it, so no byte swap is applied.
std::string Dotted(uint32_t address) {
  struct in_addr in;
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &in, text, sizeof text) != nullptr ? text : "";
}

bool OnLink(uint32_t gateway, const std::vector<ORV_Subnet>& subnets) {
  return std::any_of(subnets.begin(), subnets.end(), [gateway](const ORV_Subnet& net) {
    return gateway != net.Address && (gateway & net.Mask) == (net.Address & net.Mask);
  });
}

// A value as systemd's EnvironmentFile= reads it: blanks around it go, and
// one pair of matching quotes.
std::string Unquoted(std::string value) {
  while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  // Only trailing blanks are removed here; ConfiguredAddress strips the leading ones. A lone
  // quote, or quotes that do not match, stay in place.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool WantsGateway(const std::string& configured) {
  return configured.empty() || configured == kGatewayOption;
}

std::string ChooseGateway(const std::vector<ORV_Route>& routes, unsigned index,
                          const std::string& name, const std::vector<ORV_Subnet>& subnets,
                          std::string& why) {
  if (subnets.empty()) {
    why = name + " has no IPv4 address";
    return "";
  }
  // why is set before the loop so that it holds the last reason when nothing is found: a gateway
  // outside the subnet overwrites this text, and the first gateway on the link returns at once.
  why = "no route on " + name + " has a gateway";
  for (const ORV_Route& route : routes) {
    if (route.Oif != index || route.Gateway == 0) continue;
    if (OnLink(route.Gateway, subnets)) return Dotted(route.Gateway);
    why = "the gateway " + Dotted(route.Gateway) + " of " + name + " is outside its subnet";
  }
  return "";
}

std::string PageAddress(const std::string& configured, const std::string& link, std::string& why) {
  // An explicit address is returned as given, without looking at the link.
  if (!WantsGateway(configured)) return configured;
  const unsigned index = if_nametoindex(link.c_str());
  if (index == 0) {
    why = link + " is gone";
    return "";
  }
  const std::string gateway =
      ChooseGateway(GatewayRoutes(), index, link, InterfaceSubnets(index), why);
  if (gateway.empty()) return "";
  // Even a gateway on the link's subnet is refused when the kernel would send traffic for it
  // through another interface, because the page must be reached through the modem's link.
  const unsigned through = RouteInterface(gateway);
  if (through != index) {
    why = through == 0 ? "the kernel has no route to " + gateway + ", the gateway of " + link
                       : "the kernel reaches " + gateway + ", the gateway of " + link +
                             ", through " + InterfaceName(through) + ": another network's host";
    return "";
  }
  return "http://" + gateway + "/";
}

std::string ConfiguredAddress(const char* path) {
  std::string address = kGatewayOption;
  const std::unique_ptr<FILE, Releaser<fclose>> defaults(fopen(path, "re"));
  char text[512];
  while (defaults && fgets(text, sizeof text, defaults.get()) != nullptr) {
    std::string line(text);
    // This removes leading spaces and tabs; a line made only of them becomes empty.
    line.erase(0, line.find_first_not_of(" \t"));
    // Each match overwrites the value, so the last ADDRESS= line wins; a line starting with '#'
    // does not match.
    if (line.compare(0, 8, "ADDRESS=") == 0) address = Unquoted(line.substr(8));
  }
  return address;
}
