// SPDX-License-Identifier: MIT
#include "checkconnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

#include "ORVCDevMonitor.h"
#include "unique_fd.h"

namespace {

constexpr size_t kStateMax = 80;
// /proc/net/route has a 128-byte row per route; a desktop has a handful.
constexpr size_t kRoutesMax = size_t{64} * 1024;
constexpr int kRouteFields = 11;
constexpr size_t kHexAddressDigits = 8;

// A vanished interface reads as empty, which is not "down".
std::string LinkState(const std::string& name, const std::string& netClassDir) {
  const std::string path = netClassDir + name + "/operstate";
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO must not block
  if (fd.get() < 0) return std::string();
  char buf[kStateMax] = {};
  const ssize_t n = read(fd.get(), buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Dotted(uint32_t address) {
  struct in_addr in;
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &in, text, sizeof text) != nullptr ? text : "";
}

// At most `max` bytes of a /proc file, read until its end.
std::string ReadSmallFile(const char* path, size_t max) {
  Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  while (fd.get() >= 0 && text.size() < max && (n = read(fd.get(), buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// One route of /proc/net/route whose row is whole: a row cut short by a
// table that changed while it was read is no route. Addresses are in
// network byte order, as the kernel prints them.
struct Route {
  std::string Iface;
  uint32_t Gateway = 0;
  unsigned Flags = 0;
};
bool ParseRoute(const std::string& line, Route& route) {
  std::istringstream in(line);
  std::string fields[kRouteFields];
  for (std::string& field : fields) {
    if (!(in >> field)) return false;
  }
  const std::string& gateway = fields[2];
  if (gateway.size() != kHexAddressDigits ||
      gateway.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    return false;
  }
  route.Iface = fields[0];
  route.Gateway = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
  route.Flags = static_cast<unsigned>(std::strtoul(fields[3].c_str(), nullptr, 16));
  return true;
}

bool OnLink(uint32_t gateway, const std::vector<ORV_Subnet>& subnets) {
  return std::any_of(subnets.begin(), subnets.end(), [gateway](const ORV_Subnet& net) {
    return gateway != net.Address && (gateway & net.Mask) == (net.Address & net.Mask);
  });
}

struct SocketClose {
  void operator()(mnl_socket* nl) const { mnl_socket_close(nl); }
};

int RouteAttribute(const nlattr* attr, void* data) {
  if (mnl_attr_get_type(attr) == RTA_OIF && mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) {
    *static_cast<uint32_t*>(data) = mnl_attr_get_u32(attr);
  }
  return MNL_CB_OK;
}

int RouteMessage(const nlmsghdr* message, void* data) {
  return mnl_attr_parse(message, sizeof(rtmsg), RouteAttribute, data);
}

}  // namespace

void* chco_func(void* name) {
  const char* ifName = static_cast<const char*>(name);
  syslog(LOG_NOTICE, "name = %s\n", ifName);
  for (;;) {
    const bool up = CheckConnection(std::string(ifName));
    syslog(LOG_NOTICE, "bRet = %d\n", up ? 1 : 0);
    if (up) {
      syslog(LOG_NOTICE, "zhunbei check connection  bRet = %d\n", 1);
      return name;
    }
    sleep(2);
    syslog(LOG_NOTICE, "bRet == false\n");
    // Checked after the pause: the kernel adds the class link a moment after
    // the interface's own directory, where discovery found it.
    if (!ORVCDeviceEnum().NetInterfaceExists(ifName)) return nullptr;
  }
}

ORV_Link_Status ReadLink(const std::string& name, const std::string& netClassDir) {
  ORV_Link_Status link;
  link.State = LinkState(name, netClassDir);
  link.bDown = link.State.find("down") != std::string::npos;
  if (!link.bDown) GetIPInfo(link.Address, name);
  return link;
}

bool CheckConnection(const std::string& name, const std::string& netClassDir) {
  if (name.empty()) return false;
  printf("ecm name  =%s\n", name.c_str());
  const ORV_Link_Status link = ReadLink(name, netClassDir);
  syslog(LOG_NOTICE, "huoqu zhuangtai %s\n", link.State.c_str());
  printf("Linux   _CheckConnection STATUS =%s\n", link.State.c_str());
  if (link.bDown) return false;
  syslog(LOG_NOTICE, "Linux   _CheckConnection IP =%s\n", link.Address.c_str());
  return link.Up();
}

// Asks for the named interface directly, so its place in the kernel's
// interface list does not matter.
bool GetIPInfo(std::string& address, const std::string& name) {
  if (name.empty()) return false;
  address.clear();
  if (name.size() >= IFNAMSIZ) return true;  // no interface has such a name
  Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return true;
  struct ifreq req;
  memset(&req, 0, sizeof req);
  memcpy(req.ifr_name, name.data(), name.size());
  if (ioctl(sock.get(), SIOCGIFADDR, &req) == 0 && req.ifr_addr.sa_family == AF_INET) {
    struct sockaddr_in in;
    memcpy(&in, &req.ifr_addr, sizeof in);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) {
      address = text;
    }
  }
  shutdown(sock.get(), SHUT_RDWR);
  return true;
}

std::string ChooseGateway(const std::string& routes, const std::string& name,
                          const std::vector<ORV_Subnet>& subnets, std::string& why) {
  if (subnets.empty()) {
    why = name + " has no IPv4 address";
    return "";
  }
  std::istringstream in(routes);
  std::string line;
  std::getline(in, line);  // the column names
  why = "no route on " + name + " has a gateway";
  Route route;
  while (std::getline(in, line)) {
    if (!ParseRoute(line, route) || route.Iface != name) continue;
    if ((route.Flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY)) continue;
    if (route.Gateway == 0) continue;
    if (OnLink(route.Gateway, subnets)) return Dotted(route.Gateway);
    why = "the gateway " + Dotted(route.Gateway) + " of " + name + " is outside its subnet";
  }
  return "";
}

std::vector<ORV_Subnet> InterfaceSubnets(const std::string& name) {
  std::vector<ORV_Subnet> subnets;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return subnets;
  const std::unique_ptr<ifaddrs, Releaser<freeifaddrs>> all(raw);
  for (const ifaddrs* a = raw; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr || a->ifa_addr->sa_family != AF_INET ||
        name != a->ifa_name) {
      continue;
    }
    struct sockaddr_in address;
    struct sockaddr_in mask;
    memcpy(&address, a->ifa_addr, sizeof address);
    memcpy(&mask, a->ifa_netmask, sizeof mask);
    subnets.push_back({address.sin_addr.s_addr, mask.sin_addr.s_addr});
  }
  return subnets;
}

std::string RouteInterface(const std::string& address) {
  struct in_addr destination;
  if (inet_pton(AF_INET, address.c_str(), &destination) != 1) return "";
  const std::unique_ptr<mnl_socket, SocketClose> nl(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  if (!nl || mnl_socket_bind(nl.get(), 0, MNL_SOCKET_AUTOPID) < 0) return "";
  std::unique_ptr<char[]> buf(new char[MNL_SOCKET_BUFFER_SIZE]);
  nlmsghdr* request = mnl_nlmsg_put_header(buf.get());
  request->nlmsg_type = RTM_GETROUTE;
  request->nlmsg_flags = NLM_F_REQUEST;
  const unsigned seq = static_cast<unsigned>(time(nullptr));
  request->nlmsg_seq = seq;
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
  rtm->rtm_family = AF_INET;
  rtm->rtm_dst_len = 32;
  mnl_attr_put_u32(request, RTA_DST, destination.s_addr);
  if (mnl_socket_sendto(nl.get(), request, request->nlmsg_len) < 0) return "";
  const ssize_t n = mnl_socket_recvfrom(nl.get(), buf.get(), MNL_SOCKET_BUFFER_SIZE);
  uint32_t oif = 0;
  if (n <= 0 || mnl_cb_run(buf.get(), static_cast<size_t>(n), seq, mnl_socket_get_portid(nl.get()),
                           RouteMessage, &oif) < 0) {
    return "";
  }
  char ifname[IF_NAMESIZE] = {};
  return oif != 0 && if_indextoname(oif, ifname) != nullptr ? ifname : "";
}

std::string GatewayAddress(const std::string& name, std::string& why) {
  const std::string gateway = ChooseGateway(ReadSmallFile("/proc/net/route", kRoutesMax), name,
                                            InterfaceSubnets(name), why);
  if (gateway.empty()) return "";
  const std::string through = RouteInterface(gateway);
  if (through != name) {
    why = through.empty() ? "the kernel has no route to " + gateway + ", the gateway of " + name
                          : "the kernel reaches " + gateway + ", the gateway of " + name +
                                ", through " + through + ": another network's host";
    return "";
  }
  return "http://" + gateway + "/";
}
