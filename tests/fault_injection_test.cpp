// SPDX-License-Identifier: MIT
// Reads that fail part-way: this binary interposes open() and openat() (and
// their 64 forms) so that a test can make the tree change right before a
// given path is opened, as an unplugged device does, and checks the
// documented outcomes.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "test_support.h"

namespace {

struct Fault {
  std::string tail;              // of the path about to be opened
  std::function<void()> happen;  // what the tree does right then, once
};
std::vector<Fault> g_Faults;

// Paths may be relative to a directory: the tail "1-1/busnum" matches
// "1-1/busnum" and "/sys/bus/usb/devices/1-1/busnum" alike.
bool EndsIn(const std::string& path, const std::string& tail) {
  if (path == tail) return true;
  const std::string end = "/" + tail;
  return path.size() > end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

void BeforeOpen(const char* path) {
  for (Fault& fault : g_Faults) {
    if (fault.happen && EndsIn(path, fault.tail)) {
      std::function<void()> happen;
      happen.swap(fault.happen);
      happen();
    }
  }
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// The library's opens land here first (the 64 ones in 32-bit builds).
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): libc's own
#define ORV_HOOK_OPEN(name, params, args)                    \
  extern "C" int name params {                               \
    va_list va;                                              \
    va_start(va, flags);                                     \
    const mode_t mode = ModeOf(flags, va);                   \
    va_end(va);                                              \
    BeforeOpen(path);                                        \
    static const auto real = Real<decltype(&(name))>(#name); \
    return real args;                                        \
  }
ORV_HOOK_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
ORV_HOOK_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
ORV_HOOK_OPEN(openat, (int at, const char* path, int flags, ...), (at, path, flags, mode))
ORV_HOOK_OPEN(openat64, (int at, const char* path, int flags, ...), (at, path, flags, mode))
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace {

class FaultTest : public FdLeakCheck {
 protected:
  void SetUp() override {
    FdLeakCheck::SetUp();
    sys.AddModem("1-1", "1", "5");
    sys.AddNetPort("1-1", 0, "usb0");
  }
  void TearDown() override {
    g_Faults.clear();
    FdLeakCheck::TearDown();
  }
  void When(const std::string& suffix, std::function<void()> happen) {
    g_Faults.push_back({suffix, std::move(happen)});
  }
  std::vector<_ORV_Device_Info> Scan() {
    std::vector<_ORV_Device_Info> list;
    CaptureStdout([&] { monitor.GetDeviceList(list); });
    return list;
  }
  int Interfaces(std::vector<_ORV_Interface_Info>& list) {
    int status = 0;
    CaptureStdout([&] { status = monitor.GetDeviceInterface(list, 15); });
    return status;
  }

  FakeSysfs sys;
  ORVCDevMonitorImpl monitor{sys.root()};
};

TEST_F(FaultTest, DeviceGoneAfterTheListingIsLeftOut) {
  When("1-1/idProduct", [this] { sys.Unplug("1-1"); });
  EXPECT_TRUE(Scan().empty());
}

TEST_F(FaultTest, NumbersGoneAfterTheIdsMatchedLeaveTheDeviceOut) {
  When("1-1/busnum", [this] {
    sys.RemovePath("1-1", "busnum");
    sys.RemovePath("1-1", "devnum");
  });
  EXPECT_TRUE(Scan().empty());
}

TEST_F(FaultTest, OneNumberGoneLeavesTheOtherAsIdentifier) {
  When("1-1/busnum", [this] { sys.RemovePath("1-1", "busnum"); });
  const std::vector<_ORV_Device_Info> list = Scan();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(5u, list[0].DevID);
}

TEST_F(FaultTest, DeviceGoneDuringDiscoveryFailsWithoutCaching) {
  When("devices/1-1", [this] { sys.Unplug("1-1"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(ORV_Status_Discovery_Failed, Interfaces(list));
  EXPECT_TRUE(list.empty());
  sys.AddModem("1-1", "1", "5");  // replugged: discovered afresh
  sys.AddInterface("1-1", 0);
  sys.MakeDir("1-1", "1-1:1.0/net/usb1");
  EXPECT_EQ(ORV_Status_OK, Interfaces(list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb1", list[0].PortName);
}

// An interface whose port can't be named is not reported: the launcher
// waits for it instead of testing a link called "".
TEST_F(FaultTest, InterfaceGoneAfterListingIsNotReportedNorCached) {
  When("1-1/1-1:1.0", [this] { sys.RemovePath("1-1", "1-1:1.0"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(ORV_Status_Discovery_Failed, Interfaces(list));
  EXPECT_TRUE(list.empty());
}

TEST_F(FaultTest, NetDirectoryGoneAfterItsStatIsNotReported) {
  When("net", [this] { sys.RemovePath("1-1", "1-1:1.0/net"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(ORV_Status_Discovery_Failed, Interfaces(list));
  EXPECT_TRUE(list.empty());
}

}  // namespace
