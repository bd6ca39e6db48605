// SPDX-License-Identifier: MIT
// orv-devices: is my modem seen? Lists the supported modems that orvdev
// finds, with their interfaces, or watches them come and go.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "device_check.h"
#include "orv_version.h"
#include "quietly.h"

namespace {

const char kUsage[] =
    "Usage: orv-devices [--watch | --check | --session] [--sysfs-root DIR]\n"
    "List the supported ORV LTE modems attached, with their interfaces.\n"
    "\n"
    "  --watch            print a line per change (1001 arrival, 1004 removal,\n"
    "                     1005 other removal) until interrupted\n"
    "  --check            check, one line each, what orv-launcher would check\n"
    "                     now, and say whether it would open the address\n"
    "  --session          say which desktop session of yours the page would open\n"
    "                     in, or why none (a login screen's account, logged out)\n"
    "  --sysfs-root DIR   read DIR instead of /sys\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when a modem is listed (or --watch ended, or --check\n"
    "found everything in place, or --session found one), 1 when none is\n"
    "attached (or --check found something missing, or --session none), 2 on\n"
    "a usage error.\n";

volatile sig_atomic_t g_Stop = 0;

void OnSignal(int /*sig*/) { g_Stop = 1; }

struct Options {
  bool watch = false;
  bool check = false;
  bool session = false;
  std::string root = "/sys";
};

class Lister {
 public:
  explicit Lister(const std::string& root) : m_Root(root), m_Monitor(root), m_Enum(root) {}
  ORVCDevMonitorImpl& Monitor() { return m_Monitor; }

  // Prints the modems attached now; returns how many.
  size_t Print() {
    std::vector<_ORV_Device_Info> devices;
    Quietly([&] { m_Monitor.GetDeviceList(devices); });
    if (devices.empty()) puts("no supported modem attached");
    for (const _ORV_Device_Info& device : devices) PrintDevice(device);
    return devices.size();
  }

 private:
  void PrintDevice(const _ORV_Device_Info& device) {
    std::string dir = "?";
    std::vector<_ORV_Interface_Info> interfaces;
    int status = ORV_Status_OK;
    Quietly([&] {
      m_Enum.GetDeviceDir(dir, device);
      status = m_Monitor.GetDeviceInterface(interfaces, device.DevID);
    });
    printf("%u  %s  %s:%s  %s/bus/usb/devices/%s\n", device.DevID, device.Name.c_str(),
           device.VID.c_str(), device.PID.c_str(), m_Root.c_str(), dir.c_str());
    if (status != ORV_Status_OK) puts("    no profiled interface (yet)");
    for (const _ORV_Interface_Info& iface : interfaces) {
      printf("    type %d  MI %s  port %s\n", static_cast<int>(iface.Type), iface.MI.c_str(),
             iface.PortName.empty() ? "(none)" : iface.PortName.c_str());
    }
  }

  std::string m_Root;
  ORVCDevMonitorImpl m_Monitor;
  ORVCDeviceEnum m_Enum;
};

class ChangeLog : public ORVCDevMonitorNotify {
 public:
  void OnDeviceChange(_ORV_Device_Change change) override { m_Changes.push_back(change); }
  std::vector<_ORV_Device_Change> Take() {
    std::vector<_ORV_Device_Change> changes;
    changes.swap(m_Changes);
    return changes;
  }

 private:
  std::vector<_ORV_Device_Change> m_Changes;
};

const char* ChangeName(_ORV_Device_Change change) {
  switch (change) {
    case ORV_Device_Arrival:
      return "arrival";
    case ORV_Device_Removal:
      return "removal";
    case ORV_Other_Device_Removal:
      return "other removal";
  }
  return "unknown";
}

std::string Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  const size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  snprintf(text + n, sizeof text - n, ".%03ld", now.tv_nsec / 1000000);
  return text;
}

int Watch(Lister& lister) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ChangeLog changes;
  ORVCDevMonitorImpl& monitor = lister.Monitor();
  monitor.RegNotifyClass(&changes);
  Quietly([&] { monitor.Start(); });
  printf("%s  watching\n", Now().c_str());
  lister.Print();
  fflush(stdout);
  const timespec interval{0, 100L * 1000 * 1000};
  while (g_Stop == 0) {
    nanosleep(&interval, nullptr);  // a signal ends it early
    if (g_Stop != 0) break;
    Quietly([&] { monitor.Exec(); });
    for (_ORV_Device_Change change : changes.Take()) {
      printf("%s  %d %s\n", Now().c_str(), static_cast<int>(change), ChangeName(change));
      lister.Print();
      fflush(stdout);
    }
  }
  monitor.Stop();
  monitor.RegNotifyClass(nullptr);
  return 0;
}

// Returns -1 to go on, or the exit status.
int Parse(int argc, const char* const argv[], Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      puts("orv-devices " ORV_VERSION);
      return 0;
    }
    if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--session") {
      options.session = true;
    } else if (arg == "--sysfs-root" && i + 1 < argc) {
      options.root = argv[++i];
    } else {
      fprintf(stderr, "orv-devices: unknown argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  const int status = Parse(argc, argv, options);
  if (status >= 0) return status;
  if (options.check) return CheckDevices(options.root);
  if (options.session) return CheckSession();
  Lister lister(options.root);
  if (options.watch) return Watch(lister);
  return lister.Print() > 0 ? 0 : 1;
}
