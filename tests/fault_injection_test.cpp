// Reads that fail part-way: this binary interposes open() and opendir() so
// that a test can make the tree change right before a given path is opened,
// as an unplugged device does, and checks the documented outcomes.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "fake_sysfs.h"

namespace {

struct Fault {
  std::string suffix;            // of the path about to be opened
  std::function<void()> happen;  // what the tree does right then, once
};
std::vector<Fault> g_Faults;

void BeforeOpen(const char* path) {
  const std::string p = path;
  for (Fault& fault : g_Faults) {
    if (fault.happen && p.size() >= fault.suffix.size() &&
        p.compare(p.size() - fault.suffix.size(), fault.suffix.size(), fault.suffix) == 0) {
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

int OpenWithHook(const char* real, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  BeforeOpen(path);
  static const auto realOpen = Real<int (*)(const char*, int, ...)>(real);
  return realOpen(path, flags, mode);
}

}  // namespace

// The library's open and opendir land here first (open64 in 32-bit builds).
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): libc's own
extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenWithHook("open", path, flags, args);
  va_end(args);
  return fd;
}
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenWithHook("open64", path, flags, args);
  va_end(args);
  return fd;
}
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" DIR* opendir(const char* path) {
  BeforeOpen(path);
  static const auto realOpendir = Real<DIR* (*)(const char*)>("opendir");
  return realOpendir(path);
}

namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys.AddModem("1-1", "1", "5");
    sys.AddInterface("1-1", 0);
    sys.AddNetPort("1-1", 0, "usb0");
    fds = CountOpenFds();
  }
  void TearDown() override {
    g_Faults.clear();
    EXPECT_EQ(fds, CountOpenFds());
  }
  void When(const std::string& suffix, std::function<void()> happen) {
    g_Faults.push_back({suffix, std::move(happen)});
  }
  std::vector<_ORV_Device_Info> Scan() {
    std::vector<_ORV_Device_Info> list;
    ::testing::internal::CaptureStdout();
    monitor.GetDeviceList(list);
    ::testing::internal::GetCapturedStdout();
    return list;
  }
  int Interfaces(std::vector<_ORV_Interface_Info>& list) {
    ::testing::internal::CaptureStdout();
    const int status = monitor.GetDeviceInterface(list, 15);
    ::testing::internal::GetCapturedStdout();
    return status;
  }

  FakeSysfs sys;
  ORVCDevMonitorImpl monitor{sys.root()};
  int fds = 0;
};

TEST_F(FaultTest, DeviceGoneAfterTheListingIsLeftOut) {
  When("/1-1/idProduct", [this] { sys.Unplug("1-1"); });
  EXPECT_TRUE(Scan().empty());
}

TEST_F(FaultTest, NumbersGoneAfterTheIdsMatchedLeaveTheDeviceOut) {
  When("/1-1/busnum", [this] {
    sys.RemovePath("1-1", "busnum");
    sys.RemovePath("1-1", "devnum");
  });
  EXPECT_TRUE(Scan().empty());
}

TEST_F(FaultTest, OneNumberGoneLeavesTheOtherAsIdentifier) {
  When("/1-1/busnum", [this] { sys.RemovePath("1-1", "busnum"); });
  const std::vector<_ORV_Device_Info> list = Scan();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(5u, list[0].DevID);
}

TEST_F(FaultTest, DeviceGoneDuringDiscoveryFailsWithoutCaching) {
  When("/bus/usb/devices/1-1", [this] { sys.Unplug("1-1"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(-1, Interfaces(list));
  EXPECT_TRUE(list.empty());
  sys.AddModem("1-1", "1", "5");  // replugged: discovered afresh
  sys.AddInterface("1-1", 0);
  sys.MakeDir("1-1", "1-1:1.0/net/usb1");
  EXPECT_EQ(0, Interfaces(list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb1", list[0].PortName);
}

TEST_F(FaultTest, InterfaceGoneAfterListingGivesAnEmptyPortName) {
  When("/1-1/1-1:1.0", [this] { sys.RemovePath("1-1", "1-1:1.0"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(0, Interfaces(list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("", list[0].PortName);
  EXPECT_EQ("00", list[0].MI);
}

TEST_F(FaultTest, NetDirectoryGoneAfterItsStatKeepsWhatWasFound) {
  When("/1-1:1.0/net", [this] { sys.RemovePath("1-1", "1-1:1.0/net"); });
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(0, Interfaces(list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("", list[0].PortName);
}

}  // namespace
