// SPDX-License-Identifier: MIT
#include "checkconnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ORVCDevMonitor.h"
#include "unique_fd.h"

namespace {

constexpr size_t kStateMax = 80;

// A vanished interface reads as empty, which is not "down".
std::string LinkState(const std::string& name, const std::string& netClassDir) {
  const std::string path = netClassDir + name + "/operstate";
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO must not block
  if (fd.get() < 0) return std::string();
  char buf[kStateMax] = {};
  const ssize_t n = read(fd.get(), buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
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
