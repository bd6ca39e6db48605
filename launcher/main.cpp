// SPDX-License-Identifier: MIT
// orv-launcher: opens the given address with xdg-open once a supported USB
// LTE modem is attached and its network link is up with an IPv4 address.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "ORVCDevMonitorAssist.h"
#include "checkconnection.h"
#include "desktop_session.h"
#include "opener_scope.h"
#include "orv_version.h"
#include "unique_fd.h"

// The texts logged and printed here and in checkconnection.cpp are the
// program's observable contract, byte for byte, blanks included: the
// end-to-end tests pin them.

namespace {

constexpr useconds_t kPollMicros = 1000;
constexpr unsigned kOpenerDelaySeconds = 5;
// Under systemd, the page was due but the user had no desktop session of
// their own: the service fails, so that a later login may start it again.
constexpr int kStatusNoSession = 3;

enum class Served { kDone, kGone, kNoSession };

const char kUsage[] =
    "Usage: orv-launcher ADDRESS\n"
    "Open ADDRESS (the modem's web page, such as http://192.168.0.1) with\n"
    "xdg-open once an ORV LTE modem is plugged in and its network link is up\n"
    "with an IPv4 address. Waits as long as it takes; progress goes to the\n"
    "system log.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 1 once the address has been handed to xdg-open; 0 when\n"
    "ADDRESS is missing or the modem was unplugged before its link came up;\n"
    "3 when, run by systemd, the user had no desktop session of their own\n"
    "(a login screen's account, or logged out) as the page was due.\n";

// --help and --version answer without touching the log or the devices.
bool AnswerInfoOption(const char* arg) {
  if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
    fputs(kUsage, stdout);
    return true;
  }
  if (strcmp(arg, "--version") == 0) {
    puts("orv-launcher " ORV_VERSION);
    return true;
  }
  return false;
}

// Run from a terminal, says once what it waits for and where progress
// goes: its stdout and log lines are its contract, and tell a newcomer
// little, and where no system log listens they go nowhere.
void TellTerminal(const char* address) {
  if (!isatty(STDERR_FILENO)) return;
  struct stat log;
  const bool logged = stat("/dev/log", &log) == 0 && S_ISSOCK(log.st_mode);
  fprintf(stderr,
          "orv-launcher: waiting for an ORV LTE modem (%s),\n"
          "then for its link to be up with an IPv4 address, to open %s.\n"
          "Progress goes to the system log%s.\n"
          "orv-devices --check tells what is missing now.\n",
          SupportedModelIDs().c_str(), address,
          logged ? ": journalctl -f -t orv-launcher" : ", but none listens here (no /dev/log)");
}

// Logs "no device" once per wait: a line per 1 ms pass would flood syslog.
void WaitForModem(ORVCDevMonitorImpl& monitor, std::vector<_ORV_Device_Info>& devices) {
  bool told = false;
  for (;;) {
    monitor.GetDeviceList(devices);
    if (!devices.empty()) return;
    if (!told) syslog(LOG_NOTICE, "no device \n");
    told = true;
    usleep(kPollMicros);
  }
}

void LogModem(const _ORV_Device_Info& modem) {
  syslog(LOG_NOTICE, "yes we have device \n");
  syslog(LOG_NOTICE, "device name =%s\n", modem.Name.c_str());
  syslog(LOG_NOTICE, "device vid =%s\n", modem.VID.c_str());
  syslog(LOG_NOTICE, "device pid =%s\n", modem.PID.c_str());
  syslog(LOG_NOTICE, "======dddddd\n");
}

// Fills `interfaces`; false, once logged, when the modem leaves meanwhile.
bool WaitForInterfaces(ORVCDevMonitorImpl& monitor, std::vector<_ORV_Device_Info>& devices,
                       std::vector<_ORV_Interface_Info>& interfaces) {
  monitor.GetDeviceInterface(interfaces, devices[0].DevID);
  bool told = false;
  while (interfaces.empty()) {
    if (!told) syslog(LOG_NOTICE, "no interface \n");
    told = true;
    usleep(kPollMicros);
    monitor.GetDeviceList(devices);
    if (devices.empty()) {
      syslog(LOG_NOTICE, "shebei bachu \n");
      return false;
    }
    monitor.GetDeviceInterface(interfaces, devices[0].DevID);
  }
  return true;
}

// Blocks until the link test passes (true) or the interface is gone
// (false), on a thread of its own when one can be had.
bool WaitForLink(const std::string& port) {
  void* name = const_cast<char*>(port.c_str());
  pthread_t checker;
  if (pthread_create(&checker, nullptr, chco_func, name) != 0) {
    return chco_func(name) != nullptr;
  }
  void* result = nullptr;
  pthread_join(checker, &result);
  return result != nullptr;
}

// Returns once every write end of the pipe is closed: the child's closes
// when it execs (close-on-exec) or ends.
void WaitForEnd(int readEnd) {
  char byte;
  while (readEnd >= 0 && read(readEnd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Under systemd the launcher waits for the child's exec before it goes on:
// the child has then left the service for a scope of its own, and the
// service's stop at the unplug cannot take the browser along.
void LaunchOpener(const char* address) {
  fflush(stdout);  // or the child's exit would write it again
  int execed[2] = {-1, -1};
  if (pipe2(execed, O_CLOEXEC) != 0) execed[0] = execed[1] = -1;
  const Fd readEnd(execed[0]);
  pid_t pid;
  int forkError;
  {
    const Fd writeEnd(execed[1]);  // the parent's copy closes with this block
    pid = fork();
    forkError = errno;  // the close may change errno
    if (pid == 0) {
      const std::string why = RunsUnderSystemd() ? MoveToOwnScope() : "";
      if (!why.empty())
        syslog(LOG_ERR, "cannot move xdg-open into a scope of its own: %s\n", why.c_str());
      execlp("/usr/bin/xdg-open", "xdg-open ", address, static_cast<char*>(nullptr));
      syslog(LOG_ERR, "cannot start /usr/bin/xdg-open: %s\n", strerror(errno));
      _exit(127);
    }
  }
  if (pid < 0) {
    syslog(LOG_ERR, "cannot fork for /usr/bin/xdg-open: %s\n", strerror(forkError));
    return;
  }
  WaitForEnd(readEnd.get());
  syslog(LOG_NOTICE, "zhunbei qi liulanqi 111222  \n");
}

// Run by systemd (the packaged start), the page opens only in the user's
// own desktop session, checked as it is due: the link may take minutes.
bool MayOpenNow() {
  if (!RunsUnderSystemd()) return true;
  bool ok = false;
  const std::string verdict = OwnSessionVerdict(ok);
  if (!ok) syslog(LOG_NOTICE, "not opening the page: %s\n", verdict.c_str());
  return ok;
}

Served ServeInterface(const _ORV_Interface_Info& iface, const char* address) {
  syslog(LOG_NOTICE, "=======%s\n", iface.PortName.c_str());
  syslog(LOG_NOTICE, "f=======%s\n", iface.MI.c_str());
  if (iface.Type != ORV_Interface_Network) return Served::kDone;
  if (!WaitForLink(iface.PortName)) return Served::kGone;
  sleep(kOpenerDelaySeconds);
  if (!MayOpenNow()) return Served::kNoSession;
  syslog(LOG_NOTICE, "zhunbei qi liulanqi\n");
  printf("argv = %s\n", address);
  LaunchOpener(address);
  return Served::kDone;
}

// Serves the list in order: kGone when the modem left meanwhile. An
// interface that went away was renamed (or unplugged): the modem's
// interfaces as they are now take over from the same place in the list.
Served ServeAll(ORVCDevMonitorImpl& monitor, std::vector<_ORV_Device_Info>& devices,
                std::vector<_ORV_Interface_Info>& interfaces, const char* address) {
  size_t next = 0;
  while (next < interfaces.size()) {
    const Served served = ServeInterface(interfaces[next], address);
    if (served == Served::kNoSession) return served;
    if (served == Served::kDone) {
      ++next;
      continue;
    }
    interfaces.clear();
    if (!WaitForInterfaces(monitor, devices, interfaces)) return Served::kGone;
  }
  return Served::kDone;
}

// 1 after the whole interface list has been served; 0 when the modem left
// before that; kStatusNoSession when the page was not for this user now.
int Run(const char* address) {
  std::vector<_ORV_Device_Info> devices;
  ORVCDevMonitorImpl monitor;
  std::vector<_ORV_Interface_Info> interfaces;

  WaitForModem(monitor, devices);
  LogModem(devices[0]);
  if (!WaitForInterfaces(monitor, devices, interfaces)) return 0;
  switch (ServeAll(monitor, devices, interfaces, address)) {
    case Served::kDone:
      return 1;
    case Served::kNoSession:
      return kStatusNoSession;
    case Served::kGone:
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && AnswerInfoOption(argv[1])) return 0;
  syslog(LOG_NOTICE, "tttttttttttttttttttttttttttttttt\n");
  int status = 0;
  if (argc < 2) {
    puts("not enough!");
  } else {
    TellTerminal(argv[1]);
    status = Run(argv[1]);
  }
  closelog();  // syslog's socket is no descriptor to leave open at exit
  return status;
}
