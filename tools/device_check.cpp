// SPDX-License-Identifier: MIT
#include "device_check.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "ORVCDevMonitor.h"
#include "ORVCDevMonitorAssist.h"
#include "checkconnection.h"
#include "desktop_session.h"
#include "page_address.h"
#include "quietly.h"

namespace {

const char kOpener[] = "/usr/bin/xdg-open";
const char kUserUnit[] = ORV_USER_UNIT;
// Standard error is discarded, so a failing systemctl only shows up as a nonzero status at pclose.
const char kShowUnit[] =
    "systemctl --user show orv-launcher.service --property=LoadState,ActiveState,SubState,"
    "Result,ConditionResult,ExecMainStatus,ExecMainExitTimestamp 2>/dev/null";

// The user manager's view of the unit, as `systemctl --user show` gives it;
// empty when the manager can't be asked.
std::map<std::string, std::string> ShowUserUnit() {
  std::map<std::string, std::string> properties;
  // A fixed command, with nothing from outside in it.
  FILE* out = popen(kShowUnit, "re");  // NOLINT(cert-env33-c)
  if (out == nullptr) return properties;
  char line[256];
  while (fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t eq = text.find('=');
    // The split is at the first '=', so a value that contains '=' is kept whole; lines without '='
    // are skipped.
    if (eq != std::string::npos) properties[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // A failing command clears everything read, so the caller sees an empty LoadState.
  if (pclose(out) != 0) properties.clear();
  return properties;
}

// The host of a URL when it is an IPv4 address; empty otherwise.
std::string IPv4Host(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::string host = url.substr(start, url.find_first_of(":/?#", start) - start);
  struct in_addr parsed;
  return inet_pton(AF_INET, host.c_str(), &parsed) == 1 ? host : "";
}

// Interfaces numbered as discovery numbers them, to tell one still waiting
// for its driver from none that the profile table knows.
class InterfaceEnum : public ORVCDeviceEnum {
 public:
  using ORVCDeviceEnum::ORVCDeviceEnum;
  // Fills the port map for the modem's directory and technology, then reports true when
  // FindInterfaceTypeByVIDPIDMI accepts any key of it for the modem's VID and PID; the matched
  // type itself is not used.
  bool HasProfiledInterface(const std::string& dir, const _ORV_Device_Info& modem) {
    std::map<std::string, std::string> ports;
    _GeneratePortNameAndMiMap(ports, dir, modem.Technology);
    _ORV_Interface_Type type;
    return std::any_of(ports.begin(), ports.end(), [&](const auto& port) {
      return FindInterfaceTypeByVIDPIDMI(type, modem.VID, modem.PID, port.first);
    });
  }
};

// The first supported modem attached and its directory, from one scan;
// false when none is.
bool FirstModem(ORVCDeviceEnum& enumerator, _ORV_Device_Info& modem, std::string& dir) {
  std::vector<_ORV_Device_Info> devices;
  Quietly([&] { enumerator.GetDeviceList(devices); });
  if (devices.empty()) return false;
  modem = devices[0];
  // The directory is taken as the first of ListedDirs, alongside the first device of the same
  // scan.
  dir = enumerator.ListedDirs()[0];
  return true;
}

// One line: the session in front of the first modem's seat (seat0 with
// none), or why the page may not open; 0 when it may, `refused` otherwise.
// One scan of the USB tree serves both the modem and its seat.
int TellSession(const std::string& sysfsRoot, bool needModem, int refused) {
  ORVCDeviceEnum enumerator(sysfsRoot);
  _ORV_Device_Info modem;
  std::string dir;
  // Without needModem, a missing modem does not stop the check: `dir` stays empty and PageVerdict
  // is asked about it.
  if (!FirstModem(enumerator, modem, dir) && needModem) {
    puts("no supported modem attached");
    return refused;
  }
  bool ok = false;
  const std::string verdict = PageVerdict(sysfsRoot, dir, ok);
  printf("%s: %s\n", ok ? "desktop session" : "no desktop session", verdict.c_str());
  return ok ? 0 : refused;
}

class Checker {
 public:
  // The monitor and the enumerator are each built on the same sysfs root.
  explicit Checker(const std::string& root) : m_Root(root), m_Monitor(root), m_Enum(root) {}

  int Run() {
    // These run in order and stop at the first failure, since each fills what the next reads
    // (m_Modem and m_Dir, then m_Interface, then m_Link); the page is checked only when all four
    // pass. The checks after this line run in every case, so the report lists them all.
    if (CheckModem() && CheckInterface() && CheckLink() && CheckAddress()) CheckPage();
    CheckOpener();
    CheckDesktop();
    CheckLoginSession();
    if (access(kUserUnit, F_OK) == 0) CheckUserUnit();
    if (geteuid() == 0) {
      puts("[warn] running as root: orv-launcher must run as the desktop user, in the session");
    }
    if (m_Failure.empty()) {
      puts("verdict: orv-launcher would open the address now");
      return 0;
    }
    printf("verdict: nothing would open now: %s\n", m_Failure.c_str());
    return 1;
  }

 private:
  bool Report(bool ok, const char* what, const std::string& detail) {
    printf("[%s] %s: %s\n", ok ? "ok" : "no", what, detail.c_str());
    // Only the first failing check is kept, and it becomes the final verdict's reason.
    if (!ok && m_Failure.empty()) m_Failure = std::string(what) + ": " + detail;
    return ok;
  }

  bool CheckModem() {
    if (!FirstModem(m_Enum, m_Modem, m_Dir))
      return Report(false, "modem", "none attached (supported: " + SupportedModelIDs() + ")");
    return Report(true, "modem",
                  m_Modem.Name + ", " + m_Modem.VID + ":" + m_Modem.PID + ", " + m_Root +
                      "/bus/usb/devices/" + m_Dir);
  }

  bool CheckInterface() {
    std::vector<_ORV_Interface_Info> interfaces;
    Quietly([&] { m_Monitor.GetDeviceInterface(interfaces, m_Modem.DevID); });
    for (const _ORV_Interface_Info& iface : interfaces) {
      if (iface.Type == ORV_Interface_Network) {
        // The first network-type interface is taken, and its port name is what the link, address
        // and page checks use.
        m_Interface = iface.PortName;
        return Report(true, "network interface", m_Interface);
      }
    }
    // With no network entry, this tells a profiled interface still waiting for its driver apart
    // from a modem whose interfaces the profile table does not know.
    if (m_Enum.HasProfiledInterface(m_Dir, m_Modem)) {
      return Report(false, "network interface",
                    "its USB interface is there, but its driver has made no entry yet");
    }
    return Report(false, "network interface", "the modem shows no profiled interface");
  }

  bool CheckLink() {
    m_Link = ReadLink(m_Interface, m_Root + "/class/net/");
    std::string state = m_Link.State;
    while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
    return Report(!m_Link.bDown, "link state", state.empty() ? "unknown (no operstate)" : state);
  }

  bool CheckAddress() {
    return Report(m_Link.Up(), "IPv4 address",
                  m_Link.Address.empty() ? "none on " + m_Interface + " yet" : m_Link.Address);
  }

  // The page that would open, and whether it is reached through the modem:
  // where a LAN shares the modem's subnet, the same address is another
  // network's host.
  void CheckPage() {
    const std::string configured = ConfiguredAddress();
    std::string why;
    const std::string page = PageAddress(configured, m_Interface, why);
    // A configured address is reported as passing and is only warned about when the kernel routes
    // it elsewhere; in gateway mode an empty result fails with PageAddress's reason.
    if (!WantsGateway(configured)) {
      Report(true, "address", page + " (configured)");
      WarnUnlessThroughModem(IPv4Host(page));
    } else {
      Report(!page.empty(), "address",
             page.empty() ? why + "; set ADDRESS in " + kDefaultsFile
                          : page + " (the gateway of " + m_Interface + ")");
    }
  }

  void WarnUnlessThroughModem(const std::string& host) {
    // Only an IPv4 address in the URL can be checked against the routing table; a host name is not
    // looked at.
    if (host.empty()) return;
    const unsigned through = RouteInterface(host);
    if (through == 0) {
      printf("[warn] address: the kernel has no route to %s\n", host.c_str());
    } else if (through != if_nametoindex(m_Interface.c_str())) {
      printf("[warn] address: the kernel reaches %s through %s, not the modem's %s\n", host.c_str(),
             InterfaceName(through).c_str(), m_Interface.c_str());
    }
  }

  void CheckOpener() {
    const bool ok = access(kOpener, X_OK) == 0;
    Report(ok, "opener",
           std::string(kOpener) +
               (ok ? " is present and executable" : " is missing (apt-get install xdg-utils)"));
  }

  void CheckDesktop() {
    // WAYLAND_DISPLAY is preferred; an empty value counts as unset, and DISPLAY is then tried.
    const char* display = getenv("WAYLAND_DISPLAY");
    const char* name = "WAYLAND_DISPLAY";
    if (display == nullptr || *display == '\0') {
      display = getenv("DISPLAY");
      name = "DISPLAY";
    }
    if (display == nullptr || *display == '\0') {
      Report(false, "desktop session", "neither DISPLAY nor WAYLAND_DISPLAY is set");
      return;
    }
    const std::string bus = SessionBusPath();
    struct stat st;
    // The path must exist and be a socket; an empty path reports as "?".
    if (bus.empty() || stat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      Report(false, "desktop session", "no session bus at " + (bus.empty() ? "?" : bus));
      return;
    }
    Report(true, "desktop session", std::string(name) + "=" + display + ", session bus " + bus);
  }

  // The packaged start opens the page only in the user's own desktop session.
  void CheckLoginSession() {
    if (!HasLogind()) {
      // Without logind this is a warning printed directly, not through Report, so the verdict does
      // not change.
      puts("[warn] login session: systemd is not running here: only a start by hand can work");
      return;
    }
    bool ok = false;
    // m_Dir is empty when no modem was found, and PageVerdict is then asked without one.
    const std::string verdict = PageVerdict(m_Root, m_Dir, ok);
    Report(ok, "login session", verdict);
  }

  // The packaged start: is the unit there, running, and how did it end?
  void CheckUserUnit() {
    std::map<std::string, std::string> unit = ShowUserUnit();
    // operator[] inserts an empty value for any missing key, and ShowUserUnit returns an empty map
    // on failure, so an empty LoadState means the manager gave no answer; this is only a warning.
    if (unit["LoadState"].empty()) {
      puts("[warn] user unit: the user's systemd can't be asked (systemctl --user failed)");
      return;
    }
    if (!Report(unit["LoadState"] == "loaded", "user unit",
                "orv-launcher.service is " + unit["LoadState"] + ", " + unit["ActiveState"] + " (" +
                    unit["SubState"] + ")")) {
      return;
    }
    // A start skipped by its condition counts as passing: the unit did what it should.
    if (unit["ConditionResult"] == "no" || unit["Result"] == "exec-condition") {
      Report(true, "user unit's last start",
             "skipped: no modem, no desktop session of the user's own, or neither DISPLAY "
             "nor WAYLAND_DISPLAY in the user manager's environment");
    } else if (unit["ExecMainExitTimestamp"].empty()) {
      Report(true, "user unit's last run", "none since the user's systemd started");
    } else {
      Report(unit["Result"] == "success", "user unit's last run",
             "exit status " + unit["ExecMainStatus"] + ", " + unit["Result"] + ", at " +
                 unit["ExecMainExitTimestamp"]);
    }
  }

  // The socket of DBUS_SESSION_BUS_ADDRESS, or of $XDG_RUNTIME_DIR/bus.
  static std::string SessionBusPath() {
    // "unix:path=/tmp/s,guid=x" gives "/tmp/s"; other address forms fall back to
    // $XDG_RUNTIME_DIR/bus, and an unset or empty XDG_RUNTIME_DIR gives "".
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (address != nullptr && strncmp(address, prefix.c_str(), prefix.size()) == 0) {
      const std::string path = address + prefix.size();
      return path.substr(0, path.find(','));
    }
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/bus" : "";
  }

  std::string m_Root;
  ORVCDevMonitorImpl m_Monitor;
  InterfaceEnum m_Enum;
  _ORV_Device_Info m_Modem;
  std::string m_Dir;
  std::string m_Interface;
  ORV_Link_Status m_Link;
  std::string m_Failure;
};

}  // namespace

int CheckDevices(const std::string& sysfsRoot) { return Checker(sysfsRoot).Run(); }

int CheckSession(const std::string& sysfsRoot, int refused) {
  // Reports the session even when no modem is attached.
  return TellSession(sysfsRoot, false, refused);
}

int CheckUnitStart(const std::string& sysfsRoot, int refused) {
  // Refuses when no supported modem is attached, before the session is asked about.
  return TellSession(sysfsRoot, true, refused);
}
