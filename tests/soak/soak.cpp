// SPDX-License-Identifier: MIT
// Soak: the passes of the launcher's two waits, back to back without their
// 1 ms sleep, over kernel-like trees: the modem wait (30 USB devices, none
// supported) and the interface wait (a modem without a profiled interface).
// Fails when memory (RSS) grows or a descriptor stays open.
//   orv_soak PASSES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "fake_sysfs.h"

namespace {

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmRSS:") status >> value;
  }
  return value;
}

// Runs `pass` `passes` times; compares RSS and descriptors after a warm-up
// of a tenth of the passes with the end.
bool Soak(const char* what, long passes, const std::function<void()>& pass) {
  const long warmUp = passes / 10;
  for (long i = 0; i < warmUp; ++i) pass();
  const long rss = RssKiB();
  const int fds = CountOpenFds();
  for (long i = warmUp; i < passes; ++i) pass();
  const long rssEnd = RssKiB();
  const int fdsEnd = CountOpenFds();
  const bool ok = rssEnd - rss <= 64 && fdsEnd == fds;
  fprintf(stderr,
          "%s: %ld passes; RSS %ld KiB after %ld, %ld KiB at the end; descriptors %d, %d: %s\n",
          what, passes, rss, warmUp, rssEnd, fds, fdsEnd, ok ? "flat" : "GROWING");
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  const long passes = argc > 1 ? strtol(argv[1], nullptr, 10) : 10000;
  if (passes < 10) {
    fprintf(stderr, "usage: orv_soak PASSES (10 or more)\n");
    return 2;
  }
  FakeSysfs sys;
  sys.AddRootHub("1");
  sys.AddRootHub("2");
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "1-" + std::to_string(i);
    sys.AddDevice(name, "046d", "c31c", "1", std::to_string(i + 1));
    sys.AddInterface(name, 0);
  }
  ORVCDevMonitorImpl monitor(sys.root());
  std::vector<_ORV_Device_Info> devices;
  std::vector<_ORV_Interface_Info> interfaces;
  if (freopen("/dev/null", "w", stdout) == nullptr) return 2;  // the scan prints

  bool ok = Soak("modem wait", passes, [&] { monitor.GetDeviceList(devices); });

  sys.AddModem("2-1", "2", "5");
  sys.AddTtyPort("2-1", 2, "ttyUSB1");  // not profiled: the wait goes on
  ok = Soak("interface wait", passes,
            [&] {
              monitor.GetDeviceList(devices);
              monitor.GetDeviceInterface(interfaces, devices.at(0).DevID);
            }) &&
       ok;
  return ok ? 0 : 1;
}
