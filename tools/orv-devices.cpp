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

// Help text, printed on -h/--help and appended after each usage error on standard error; the exit
// statuses it lists match what Parse and main return.
const char kUsage[] =
    "Usage: orv-devices [--watch | --check | --session | --unit-condition]\n"
    "                   [--sysfs-root DIR]\n"
    "List the supported ORV LTE modems attached, with their interfaces.\n"
    "\n"
    "  --watch            print a line per change (1001 arrival, 1004 removal,\n"
    "                     1005 other removal) until interrupted\n"
    "  --check            check, one line each, what orv-launcher would check\n"
    "                     now, and say whether it would open the address\n"
    "  --session          say whether you are in front of the modem's seat (the\n"
    "                     user of its active, local session), as the page needs\n"
    "  --unit-condition   the user unit's start condition: a modem is attached\n"
    "                     and --session says yes; status 3 when not\n"
    "  --sysfs-root DIR   read DIR instead of /sys\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when a modem is listed (or --watch ended, or --check\n"
    "found everything in place, or --session said yes), 1 when none is\n"
    "attached (or --check found something missing, or --session said no), 2\n"
    "on a usage error, 3 when --unit-condition says no.\n";

// 1 counts as success under the unit's SuccessExitStatus=1, and an
// ExecCondition that fails (255, a crash) must not look like a "no".
constexpr int kConditionNo = 3;

// Set only by OnSignal on SIGINT or SIGTERM; volatile sig_atomic_t so the Watch loop reliably sees
// a write made inside the handler.
volatile sig_atomic_t g_Stop = 0;

void OnSignal(int /*sig*/) { g_Stop = 1; }

// kList is the default when no mode argument is given; ModeOf also returns it for any unrecognized
// argument, which Parse turns into a usage error.
enum class Mode { kList, kWatch, kCheck, kSession, kUnitCondition };

struct Options {
  Mode mode = Mode::kList;
  std::string root = "/sys";
};

class Lister {
 public:
  explicit Lister(const std::string& root) : m_Root(root), m_Monitor(root), m_Enum(root) {}
  ORVCDevMonitorImpl& Monitor() { return m_Monitor; }

  // Prints the modems attached now; returns how many.
  size_t Print() {
    std::vector<_ORV_Device_Info> devices;
    // Library calls run under Quietly so their scan reports on standard output do not mix with
    // this tool's lines.
    Quietly([&] { m_Monitor.GetDeviceList(devices); });
    if (devices.empty()) puts("no supported modem attached");
    for (const _ORV_Device_Info& device : devices) PrintDevice(device);
    // In list mode main turns this count into the exit status: 0 for one or more modems, 1 for
    // none.
    return devices.size();
  }

 private:
  void PrintDevice(const _ORV_Device_Info& device) {
    // "?" is what gets printed in the path when GetDeviceDir does not fill dir.
    std::string dir = "?";
    std::vector<_ORV_Interface_Info> interfaces;
    int status = ORV_Status_OK;
    Quietly([&] {
      m_Enum.GetDeviceDir(dir, device);
      status = m_Monitor.GetDeviceInterface(interfaces, device.DevID);
    });
    printf("%u  %s  %s:%s  %s/bus/usb/devices/%s\n", device.DevID, device.Name.c_str(),
           device.VID.c_str(), device.PID.c_str(), m_Root.c_str(), dir.c_str());
    // A non-OK status only adds this note; whatever interfaces came back are still listed below.
    if (status != ORV_Status_OK) puts("    no profiled interface (yet)");
    for (const _ORV_Interface_Info& iface : interfaces) {
      // The interface type is printed as its integer value, and an empty port name as "(none)".
      printf("    type %d  MI %s  port %s\n", static_cast<int>(iface.Type), iface.MI.c_str(),
             iface.PortName.empty() ? "(none)" : iface.PortName.c_str());
    }
  }

  std::string m_Root;
  ORVCDevMonitorImpl m_Monitor;
  ORVCDeviceEnum m_Enum;
};

// Collects the notifications the monitor delivers during Exec; Take swaps them out and leaves the
// log empty, so each change is printed once.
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

// There is no default case, so any value outside the three named changes falls through to
// "unknown".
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

// Local wall-clock time with milliseconds: tv_nsec 123456789 gives ".123", written by snprintf
// right after the n characters strftime produced.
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

// Registers the log, starts the monitor and prints the current list, then every 100 ms calls Exec
// and, for each queued change, prints a timestamped line and the full list again; always returns
// 0.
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
  // Flushing after each block keeps piped output prompt instead of waiting for the buffer to fill.
  fflush(stdout);
  const timespec interval{0, 100L * 1000 * 1000};
  while (g_Stop == 0) {
    nanosleep(&interval, nullptr);  // a signal ends it early
    // Checked again after the sleep so a signal that cut it short does not lead to one more Exec.
    if (g_Stop != 0) break;
    Quietly([&] { monitor.Exec(); });
    for (_ORV_Device_Change change : changes.Take()) {
      printf("%s  %d %s\n", Now().c_str(), static_cast<int>(change), ChangeName(change));
      lister.Print();
      fflush(stdout);
    }
  }
  monitor.Stop();
  // Unregistered before `changes` goes out of scope, so the monitor keeps no pointer to it.
  monitor.RegNotifyClass(nullptr);
  return 0;
}

Mode ModeOf(const std::string& arg) {
  if (arg == "--watch") return Mode::kWatch;
  if (arg == "--check") return Mode::kCheck;
  if (arg == "--session") return Mode::kSession;
  if (arg == "--unit-condition") return Mode::kUnitCondition;
  return Mode::kList;
}

// Returns -1 to go on, or the exit status.
int Parse(int argc, const char* const argv[], Options& options) {
  // Help and version exit with 0 as soon as they are seen, leaving later arguments unchecked.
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
    const Mode mode = ModeOf(arg);
    // A trailing --sysfs-root with no value falls to the next branch, where ModeOf gives kList, so
    // it is reported as an unknown argument with status 2.
    if (arg == "--sysfs-root" && i + 1 < argc) {
      options.root = argv[++i];
    } else if (mode == Mode::kList || options.mode != Mode::kList) {
      fprintf(stderr, "orv-devices: %s argument '%s'\n%s",
              mode == Mode::kList ? "unknown" : "a second mode's", arg.c_str(), kUsage);
      return 2;
    } else {
      options.mode = mode;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  const int status = Parse(argc, argv, options);
  // Parse returns -1 to go on; 0 from help or version and 2 from a usage error are returned as
  // they are.
  if (status >= 0) return status;
  switch (options.mode) {
    case Mode::kCheck:
      return CheckDevices(options.root);
    case Mode::kSession:
      // --session reports "no" as 1, while --unit-condition reports it as kConditionNo.
      return CheckSession(options.root, 1);
    case Mode::kUnitCondition:
      return CheckUnitStart(options.root, kConditionNo);
    case Mode::kWatch:
    case Mode::kList:
      break;
  }
  Lister lister(options.root);
  // Watch always ends with 0; list mode gives 0 when Print counted at least one modem, 1
  // otherwise.
  return options.mode == Mode::kWatch ? Watch(lister) : (lister.Print() > 0 ? 0 : 1);
}
