// SPDX-License-Identifier: MIT
#include "checkconnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

// Each test gets a fresh FakeSysfs tree, and FdLeakCheck checks in TearDown that no descriptor was
// left open.
class LinkTest : public FdLeakCheck {
 protected:
  void TearDown() override {
    closelog();  // glibc keeps its log socket open between calls
    // This runs after closelog so that the leak check does not count the logger's socket as a
    // leak.
    FdLeakCheck::TearDown();
  }
  // Runs CheckConnection against the fake class/net directory with stdout captured, returns its
  // verdict, and hands over the printed text only when `out` is given.
  bool Check(const std::string& name, std::string* out = nullptr) {
    bool up = false;
    const std::string text = CaptureStdout([&] { up = CheckConnection(name, NetDir()); });
    if (out != nullptr) *out = text;
    return up;
  }
  // An interface in class/net with the operstate given.
  void State(const std::string& ifName, const std::string& content) {
    const std::string dir = NetDir() + ifName;
    // The mkdir result is ignored, so calling State again for the same interface reuses the
    // directory, and the ofstream truncates operstate.
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/operstate", std::ios::binary) << content;
  }
  // The trailing slash matters: State appends the interface name directly, and CheckConnection and
  // ReadLink receive this string as the prefix.
  std::string NetDir() const { return sys.root() + "/class/net/"; }
  FakeSysfs sys;
};

// The loopback interface holds 127.0.0.1 on any machine these tests run on.
TEST_F(LinkTest, UpWithAnAddressPasses) {
  State("lo", "up\n");
  std::string out;
  EXPECT_TRUE(Check("lo", &out));
  EXPECT_EQ("ecm name  =lo\nLinux   _CheckConnection STATUS =up\n\n", out);
}

TEST_F(LinkTest, AnyStateWithoutDownCounts) {
  // "UP" and "Down\n" pass, and so does an empty state, so only a lowercase "down" counts against
  // the link.
  for (const char* state : {"unknown\n", "dormant\n", "", "UP", "Down\n"}) {
    State("lo", state);
    EXPECT_TRUE(Check("lo")) << state;
  }
}

TEST_F(LinkTest, DownAnywhereInTheStateFails) {
  // "down" anywhere in the text fails, even inside another word, as "xdownx" shows.
  for (const char* state : {"down\n", "lowerlayerdown\n", "xdownx"}) {
    State("lo", state);
    EXPECT_FALSE(Check("lo")) << state;
  }
}

TEST_F(LinkTest, OnlyTheFirst80BytesAreRead) {
  // With 80 'u' bytes, "down" starts at byte 80, just past bytes 0 to 79; with 76 it fills bytes
  // 76 to 79 and is seen.
  State("lo", std::string(80, 'u') + "down\n");
  EXPECT_TRUE(Check("lo"));
  State("lo", std::string(76, 'u') + "down\n");
  EXPECT_FALSE(Check("lo"));
}

TEST_F(LinkTest, MissingStateFileLeavesItToTheAddress) {
  std::string out;
  EXPECT_TRUE(Check("lo", &out));
  // With no operstate file, the STATUS line is empty and has no extra newline, and lo still passes
  // on its address.
  EXPECT_EQ("ecm name  =lo\nLinux   _CheckConnection STATUS =\n", out);
  EXPECT_FALSE(Check("orvnone0"));
}

TEST_F(LinkTest, FifoStateDoesNotBlock) {
  State("lo", "");
  const std::string state = NetDir() + "lo/operstate";
  ASSERT_EQ(0, unlink(state.c_str()));
  // A FIFO with no writer would block a plain read-only open, so this test hangs unless the state
  // is opened without blocking.
  ASSERT_EQ(0, mkfifo(state.c_str(), 0644));
  EXPECT_TRUE(Check("lo"));  // an empty state, and lo has its address
}

TEST_F(LinkTest, UpWithoutAnAddressFails) {
  // An "up" state alone is not enough when the interface holds no address.
  State("orvnone0", "up\n");
  EXPECT_FALSE(Check("orvnone0"));
}

// What --check reports: the same reading, without a word on stdout.
TEST_F(LinkTest, ReadLinkIsTheTestsReadingQuietly) {
  State("lo", "lowerlayerdown\n");
  ORV_Link_Status link;
  // With a down state, ReadLink prints nothing and leaves Address empty.
  EXPECT_EQ("", CaptureStdout([&] { link = ReadLink("lo", NetDir()); }));
  EXPECT_TRUE(link.bDown);
  EXPECT_EQ("", link.Address);  // not asked
  State("lo", "up\n");
  link = ReadLink("lo", NetDir());
  EXPECT_EQ("up\n", link.State);
  EXPECT_EQ("127.0.0.1", link.Address);
  EXPECT_TRUE(link.Up());
}

TEST_F(LinkTest, EmptyNameFailsSilently) {
  std::string out = "x";
  // `out` starts as "x" so the test shows that the capture replaced it with nothing.
  EXPECT_FALSE(Check("", &out));
  EXPECT_EQ("", out);
}

TEST(GetIPInfo, Loopback) {
  std::string address = "stale";
  EXPECT_TRUE(GetIPInfo(address, "lo"));
  EXPECT_EQ("127.0.0.1", address);
}

TEST(GetIPInfo, UnknownOrOverlongNameGivesEmptyAddress) {
  // "a-name-of-sixteen" has 17 characters, over the kernel's 15-character interface-name limit,
  // and "lo " does not match "lo"; each still returns true, with the address cleared.
  for (const char* name : {"orvnone0", "a-name-of-sixteen", "lo "}) {
    std::string address = "stale";
    EXPECT_TRUE(GetIPInfo(address, name)) << name;
    EXPECT_EQ("", address) << name;
  }
}

TEST(GetIPInfo, EmptyNameIsFalseAndLeavesTheAddress) {
  std::string address = "stale";
  // Only an empty name makes GetIPInfo return false, and it leaves the old address untouched.
  EXPECT_FALSE(GetIPInfo(address, ""));
  EXPECT_EQ("stale", address);
}

// Runs `body` in a child process inside a network namespace of its own;
// its exit status is the result (77: no namespace could be made).
int InNetns(const std::function<int()>& body) {
  // Flushes stdio so the child inherits no pending parent output it could write a second time.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Making a network namespace needs privilege; 77 tells NeedNetns that it could not be made.
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    // A fixed PATH that includes the sbin directories so that system() finds `ip`.
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    // _exit keeps the child from running the parent's exit handlers and gtest's shutdown.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal maps to 128 plus the signal, so it can never read as 0 or 77.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void NeedNetns(int status) {
  // Only 77 is handled here; every other status is left to the caller's EXPECT_EQ.
  if (status != 77) return;
  const char* ci = getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") {
    FAIL() << "CI must be able to make a network namespace (run as root)";
  }
  GTEST_SKIP() << "needs root to make a network namespace";
}

// Test set-up through iproute2, with arguments the tests themselves make.
int Sh(std::string command) {
  // ip's messages are discarded so they do not mix with the test output.
  command += " >/dev/null 2>&1";
  // Any failure of system(), including -1, becomes 1.
  return system(command.c_str()) == 0 ? 0 : 1;  // NOLINT(cert-env33-c)
}

// Documentation addresses only (192.0.2.0/24); no traffic is sent.
TEST(GetIPInfoNetns, FindsAnInterfacePastTheFirstSixteen) {
  const int status = InNetns([] {
    // Twenty veth pairs make forty interfaces, so orv20 lies well past the first sixteen. Each
    // orvN gets 192.0.2.N/32, and return codes 2 to 5 name the step that failed.
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i);
      std::string link = "ip link add orv";
      link.append(n).append(" type veth peer name orvp").append(n);
      std::string addr = "ip addr add 192.0.2.";
      addr.append(n).append("/32 dev orv").append(n);
      if (Sh(link) != 0) return 2;
      if (Sh(addr) != 0) return 3;
    }
    std::string address;
    GetIPInfo(address, "orv20");
    if (address != "192.0.2.20") return 4;
    GetIPInfo(address, "orvp20");  // holds no address
    return address.empty() ? 0 : 5;
  });
  NeedNetns(status);
  EXPECT_EQ(0, status);
}

TEST(GetIPInfoNetns, AddressAppearsOnceAssigned) {
  const int status = InNetns([] {
    // The address must be empty before `ip addr add` and appear right after it, with no caching
    // between calls.
    if (Sh("ip link add usb0 type veth peer name usb0p") != 0) return 2;
    std::string address;
    GetIPInfo(address, "usb0");
    if (!address.empty()) return 3;
    if (Sh("ip addr add 192.0.2.7/24 dev usb0") != 0) return 4;
    GetIPInfo(address, "usb0");
    return address == "192.0.2.7" ? 0 : 5;
  });
  NeedNetns(status);
  EXPECT_EQ(0, status);
}

}  // namespace
