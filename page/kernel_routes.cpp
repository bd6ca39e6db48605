// SPDX-License-Identifier: MIT
#include "kernel_routes.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <ctime>
#include <memory>

#include "unique_fd.h"

namespace {

// A route lookup is answered at once; a bound wait keeps a kernel that is
// not (or a filtered socket) from holding the launcher forever.
constexpr time_t kReplySeconds = 1;
// Each recvfrom fills at most this buffer, and mnl_cb_run walks every message it holds.
constexpr size_t kBufferSize = 32768;  // a dump message is at most a page

using Socket = std::unique_ptr<mnl_socket, Releaser<mnl_socket_close>>;

// Sends `request` and hands each message of the answer to `each`; false
// when the kernel can't be asked, answers with an error or in no time.
bool AskKernel(nlmsghdr* request, mnl_cb_t each, void* data) {
  // Each question gets a fresh socket, which Socket closes on return. With MNL_SOCKET_AUTOPID the
  // kernel picks the port id that replies are later checked against.
  const Socket nl(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  if (!nl || mnl_socket_bind(nl.get(), 0, MNL_SOCKET_AUTOPID) < 0) return false;
  const timeval limit{kReplySeconds, 0};
  // Without this receive timeout, recvfrom could wait forever for a kernel that does not answer.
  setsockopt(mnl_socket_get_fd(nl.get()), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // mnl_cb_run checks each reply's sequence number against this one, so an answer to some other
  // request is refused.
  const unsigned seq = static_cast<unsigned>(time(nullptr));
  request->nlmsg_seq = seq;
  if (mnl_socket_sendto(nl.get(), request, request->nlmsg_len) < 0) return false;
  const bool dump = (request->nlmsg_flags & NLM_F_DUMP) != 0;
  std::unique_ptr<char[]> buf(new char[kBufferSize]);
  int r = MNL_CB_OK;
  // A dump arrives over several reads and ends with NLMSG_DONE, for which mnl_cb_run returns
  // MNL_CB_STOP; a single lookup is read only once. An error reply gives MNL_CB_ERROR, which ends
  // the loop with false.
  do {
    const ssize_t n = mnl_socket_recvfrom(nl.get(), buf.get(), kBufferSize);
    // End of stream and the timeout (-1) both end the question as failed.
    if (n <= 0) return false;
    r = mnl_cb_run(buf.get(), static_cast<size_t>(n), seq, mnl_socket_get_portid(nl.get()), each,
                   data);
  } while (dump && r > MNL_CB_STOP);
  return r >= MNL_CB_STOP;
}

// A request of `type` with an extra header of `size` bytes, zeroed.
nlmsghdr* Request(char* buf, uint16_t type, uint16_t flags, size_t size, void** header) {
  // The header and the extra header come back zeroed, so only the fields that callers set differ
  // from zero.
  nlmsghdr* request = mnl_nlmsg_put_header(buf);
  request->nlmsg_type = type;
  request->nlmsg_flags = NLM_F_REQUEST | flags;
  *header = mnl_nlmsg_put_extra_header(request, size);
  return request;
}

// The attributes of one message, by type; unset ones stay null.
struct Attributes {
  // Address messages use the same array for their IFA_ types; KeepAttribute drops any type above
  // RTA_MAX.
  const nlattr* Of[RTA_MAX + 1] = {};
};
int KeepAttribute(const nlattr* attr, void* data) {
  const uint16_t type = mnl_attr_get_type(attr);
  // Only attributes that validate as 32-bit values are kept. The others are skipped rather than
  // refused, so parsing goes on.
  if (type <= RTA_MAX && mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) {
    static_cast<Attributes*>(data)->Of[type] = attr;
  }
  return MNL_CB_OK;
}
uint32_t U32(const Attributes& a, int type) {
  // An absent attribute reads as 0, which callers treat as none.
  return a.Of[type] != nullptr ? mnl_attr_get_u32(a.Of[type]) : 0;
}

struct SubnetQuery {
  unsigned Index;
  std::vector<ORV_Subnet> Found;
};
int SubnetMessage(const nlmsghdr* message, void* data) {
  auto* query = static_cast<SubnetQuery*>(data);
  const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
  // The prefix guard keeps the shift below within range.
  if (ifa->ifa_family != AF_INET || ifa->ifa_index != query->Index || ifa->ifa_prefixlen > 32) {
    return MNL_CB_OK;
  }
  Attributes a;
  mnl_attr_parse(message, sizeof *ifa, KeepAttribute, &a);
  // On point-to-point links IFA_ADDRESS holds the peer and IFA_LOCAL the own address, so IFA_LOCAL
  // wins when it is present.
  const uint32_t address = a.Of[IFA_LOCAL] != nullptr ? U32(a, IFA_LOCAL) : U32(a, IFA_ADDRESS);
  // Prefix 24 gives ~0 << 8 = 0xFFFFFF00, and htonl turns it into network order to match Address.
  // Prefix 0 is handled apart because a shift by 32 is undefined.
  const uint32_t mask =
      ifa->ifa_prefixlen == 0 ? 0 : htonl(~uint32_t{0} << (32 - ifa->ifa_prefixlen));
  if (address != 0) query->Found.push_back({address, mask});
  return MNL_CB_OK;
}

int RouteMessage(const nlmsghdr* message, void* data) {
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
  if (rtm->rtm_family != AF_INET || rtm->rtm_type != RTN_UNICAST) return MNL_CB_OK;
  Attributes a;
  mnl_attr_parse(message, sizeof *rtm, KeepAttribute, &a);
  // RTA_TABLE carries table ids above 255, which the 8-bit rtm_table cannot hold.
  const uint32_t table = a.Of[RTA_TABLE] != nullptr ? U32(a, RTA_TABLE) : rtm->rtm_table;
  // Connected routes without a gateway, and routes in other tables, are skipped.
  if (table != RT_TABLE_MAIN || a.Of[RTA_GATEWAY] == nullptr) return MNL_CB_OK;
  static_cast<std::vector<ORV_Route>*>(data)->push_back({U32(a, RTA_OIF), U32(a, RTA_GATEWAY)});
  return MNL_CB_OK;
}

int LookupMessage(const nlmsghdr* message, void* data) {
  Attributes a;
  mnl_attr_parse(message, sizeof(rtmsg), KeepAttribute, &a);
  *static_cast<unsigned*>(data) = U32(a, RTA_OIF);
  return MNL_CB_OK;
}

}  // namespace

std::vector<ORV_Subnet> InterfaceSubnets(unsigned index) {
  std::unique_ptr<char[]> buf(new char[MNL_SOCKET_BUFFER_SIZE]);
  void* header = nullptr;
  nlmsghdr* request = Request(buf.get(), RTM_GETADDR, NLM_F_DUMP, sizeof(ifaddrmsg), &header);
  static_cast<ifaddrmsg*>(header)->ifa_family = AF_INET;
  SubnetQuery query{index, {}};
  // Index 0 names no interface, so the kernel is not asked.
  if (index == 0 || !AskKernel(request, SubnetMessage, &query)) return {};
  return query.Found;
}

std::vector<ORV_Route> GatewayRoutes() {
  std::unique_ptr<char[]> buf(new char[MNL_SOCKET_BUFFER_SIZE]);
  void* header = nullptr;
  nlmsghdr* request = Request(buf.get(), RTM_GETROUTE, NLM_F_DUMP, sizeof(rtmsg), &header);
  static_cast<rtmsg*>(header)->rtm_family = AF_INET;
  std::vector<ORV_Route> routes;
  if (!AskKernel(request, RouteMessage, &routes)) return {};
  return routes;
}

unsigned RouteInterface(const std::string& address) {
  struct in_addr destination;
  if (inet_pton(AF_INET, address.c_str(), &destination) != 1) return 0;
  std::unique_ptr<char[]> buf(new char[MNL_SOCKET_BUFFER_SIZE]);
  void* header = nullptr;
  nlmsghdr* request = Request(buf.get(), RTM_GETROUTE, 0, sizeof(rtmsg), &header);
  auto* rtm = static_cast<rtmsg*>(header);
  rtm->rtm_family = AF_INET;
  // A /32 RTA_DST without NLM_F_DUMP asks for the one route the kernel would use, as `ip route
  // get` does, rather than for a dump.
  rtm->rtm_dst_len = 32;
  mnl_attr_put_u32(request, RTA_DST, destination.s_addr);
  unsigned oif = 0;
  // Any failure gives 0, the same value as no route.
  return AskKernel(request, LookupMessage, &oif) ? oif : 0;
}

std::string InterfaceName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  // if_indextoname fails once the index is gone, which is when the fallback text is used.
  return if_indextoname(index, name) != nullptr ? name : "interface " + std::to_string(index);
}
