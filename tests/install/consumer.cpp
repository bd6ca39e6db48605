// SPDX-License-Identifier: MIT
// A client of the installed orvdev: lists the modems, then watches once.
#include <ORVCDevMonitor.h>

#include <cstdio>
#include <vector>

class Listener : public ORVCDevMonitorNotify {
 public:
  void OnDeviceChange(_ORV_Device_Change change) override {
    printf("change %d\n", static_cast<int>(change));
  }
};

int main(int argc, char* argv[]) {
  ORVCDevMonitorImpl monitor(argc > 1 ? argv[1] : "/sys");
  std::vector<_ORV_Device_Info> devices;
  monitor.GetDeviceList(devices);
  printf("modems: %zu\n", devices.size());
  Listener listener;
  monitor.RegNotifyClass(&listener);
  monitor.Start();
  monitor.Exec();  // a client repeats this on a thread of its own
  monitor.Stop();
  return 0;
}
