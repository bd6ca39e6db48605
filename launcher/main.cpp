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
#include "notify.h"
#include "opener_scope.h"
#include "orv_version.h"
#include "page_address.h"
#include "unique_fd.h"

// The texts logged and printed here and in checkconnection.cpp are the
// program's observable contract, byte for byte, blanks included: the
// end-to-end tests pin them.

namespace {

constexpr useconds_t kPollMicros = 1000;
constexpr unsigned kOpenerDelaySeconds = 5;
// From the unit, the page was due but the user was not in front of the
// modem's seat: the service fails, so that a later login may start it again.
constexpr int kStatusNoSession = 3;
// Nothing opened for a reason the person in front can act on: no page
// reached through the modem's link, or no opener that starts.
constexpr int kStatusNotOpened = 4;

enum class Served { kDone, kGone, kNoSession, kNotOpened };

const char kUsage[] =
    "Usage: orv-launcher [--user-unit] ADDRESS\n"
    "       orv-launcher [--user-unit] --gateway\n"
    "Open ADDRESS (the modem's web page, such as http://192.168.0.1) with\n"
    "xdg-open once an ORV LTE modem is plugged in and its network link is up\n"
    "with an IPv4 address. Waits as long as it takes; progress goes to the\n"
    "system log.\n"
    "\n"
    "  --gateway      instead of ADDRESS: open http://GATEWAY/, the gateway of\n"
    "                 the modem's own link, once the link is up\n"
    "  --user-unit    what the package's systemd user unit asks for: open the\n"
    "                 page only if the user is in front of the modem's seat\n"
    "                 as it is due, and give xdg-open a scope and a journal\n"
    "                 stream of its own\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 1 once the address has been handed to xdg-open; 0 when\n"
    "ADDRESS is missing or the modem was unplugged before its link came up;\n"
    "3 when, with --user-unit, the user was not in front of the modem's seat\n"
    "(a login screen's account, switched away, remote, or logged out) as the\n"
    "page was due; 4 when, with --gateway (or an empty ADDRESS), the modem's\n"
    "link had no gateway that the kernel reaches through it, or xdg-open\n"
    "could not be started. Then the reason goes to the terminal, or, without\n"
    "one, to the desktop as a notification.\n";

// What the run is asked to do: by hand, the address alone; from the
// package's unit, also the session rule and the opener's scope. With
// --gateway (or none) the address is the modem's own, read as the page is
// due.
struct Job {
  std::string address;
  bool bUserUnit = false;
};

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
void TellTerminal(const Job& job) {
  if (!isatty(STDERR_FILENO)) return;
  struct stat log;
  const bool logged = stat("/dev/log", &log) == 0 && S_ISSOCK(log.st_mode);
  fprintf(
      stderr,
      "orv-launcher: waiting for an ORV LTE modem (%s),\n"
      "then for its link to be up with an IPv4 address, to open %s.\n"
      "Progress goes to the system log%s.\n"
      "orv-devices --check tells what is missing now.\n",
      SupportedModelIDs().c_str(),
      WantsGateway(job.address) ? "the modem's own page (its link's gateway)" : job.address.c_str(),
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

// Nothing opens, for a reason the person in front can act on: said on the
// terminal of a run by hand, and otherwise (the unit, a desktop's
// autostart) as a notification on their screen, the log line aside.
void TellNotOpened(const std::string& why) {
  const std::string what = std::string("orv-devices --check tells what is missing; for a page ") +
                           "elsewhere, set ADDRESS in " + kDefaultsFile + ".";
  if (isatty(STDERR_FILENO)) {
    fprintf(stderr, "orv-launcher: not opening the page: %s.\n%s\n", why.c_str(), what.c_str());
    return;
  }
  // Without a notification server, the log line stands alone.
  Notify("The modem's web page was not opened", why + ".\n" + what);
}

// Returns once every write end of the pipe is closed: the child's closes
// when it execs (close-on-exec) or ends. 0, or the errno that a child
// which could not exec wrote before it ended.
int WaitForEnd(int readEnd) {
  int error = 0;
  ssize_t n = -1;
  while (readEnd >= 0 && (n = read(readEnd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return readEnd >= 0 && n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The child's side: from the unit, the browser's messages go to the
// journal under a name of their own, as desktops do for what they launch.
// The stream is opened here, once the child is in its own scope, as
// journald files a stream under the process and unit that connect it.
[[noreturn]] void ExecOpener(const Job& job, const std::string& address, int goRead, int execed) {
  WaitForEnd(goRead);
  const int journal = job.bUserUnit ? OpenJournalStream("xdg-open") : -1;
  if (journal >= 0) {
    dup2(journal, STDOUT_FILENO);
    dup2(journal, STDERR_FILENO);
    close(journal);
  }
  execlp("/usr/bin/xdg-open", "xdg-open ", address.c_str(), static_cast<char*>(nullptr));
  const int error = errno;
  syslog(LOG_ERR, "cannot start /usr/bin/xdg-open: %s\n", strerror(error));
  [[maybe_unused]] const ssize_t told = write(execed, &error, sizeof error);
  _exit(127);
}

// From the unit, the parent moves the child to a scope of its own while
// the child waits, so that the unit's stop at the unplug cannot take the
// browser along; the child does nothing but wait and exec meanwhile. The
// parent then waits for the exec, so that the log's order tells it. False,
// with `why`, when the opener could not be started.
bool LaunchOpener(const Job& job, const std::string& address, std::string& why) {
  fflush(stdout);  // or the child's exit would write it again
  int execed[2] = {-1, -1};
  int go[2] = {-1, -1};
  if (pipe2(execed, O_CLOEXEC) != 0) execed[0] = execed[1] = -1;
  if (pipe2(go, O_CLOEXEC) != 0) go[0] = go[1] = -1;
  const Fd readEnd(execed[0]);
  pid_t pid;
  int forkError;
  {
    const Fd writeEnd(execed[1]);  // the parent's copies close with this block
    const Fd goRead(go[0]);
    const Fd goWrite(go[1]);  // its close lets the child exec
    pid = fork();
    forkError = errno;  // the close may change errno
    if (pid == 0) {
      close(go[1]);
      ExecOpener(job, address, go[0], execed[1]);
    }
    const std::string scope = pid > 0 && job.bUserUnit ? MoveToOwnScope(pid) : "";
    if (!scope.empty())
      syslog(LOG_ERR, "cannot move xdg-open into a scope of its own: %s\n", scope.c_str());
  }
  if (pid < 0) {
    why = std::string("cannot fork for /usr/bin/xdg-open: ") + strerror(forkError);
    syslog(LOG_ERR, "%s\n", why.c_str());
    return false;
  }
  const int execError = WaitForEnd(readEnd.get());
  syslog(LOG_NOTICE, "zhunbei qi liulanqi 111222  \n");
  if (execError == 0) return true;
  why = std::string("cannot start /usr/bin/xdg-open: ") + strerror(execError) +
        " (apt-get install xdg-utils)";
  return false;
}

// From the unit, the page opens only for the person in front of the
// modem's seat, checked as it is due: the link may take minutes.
bool MayOpenNow(const Job& job, const _ORV_Device_Info& modem) {
  if (!job.bUserUnit) return true;
  std::string dir;
  ORVCDeviceEnum().GetDeviceDir(dir, modem);
  bool ok = false;
  const std::string verdict = PageVerdict("/sys", dir, ok);
  if (!ok) syslog(LOG_NOTICE, "not opening the page: %s\n", verdict.c_str());
  return ok;
}

Served ServeInterface(const _ORV_Interface_Info& iface, const _ORV_Device_Info& modem,
                      const Job& job) {
  syslog(LOG_NOTICE, "=======%s\n", iface.PortName.c_str());
  syslog(LOG_NOTICE, "f=======%s\n", iface.MI.c_str());
  if (iface.Type != ORV_Interface_Network) return Served::kDone;
  if (!WaitForLink(iface.PortName)) return Served::kGone;
  sleep(kOpenerDelaySeconds);
  if (!MayOpenNow(job, modem)) return Served::kNoSession;
  std::string why;
  const std::string address = PageAddress(job.address, iface.PortName, why);
  if (address.empty()) {
    syslog(LOG_NOTICE,
           "not opening the page: %s; give the modem's address instead of --gateway "
           "(ADDRESS in %s)\n",
           why.c_str(), kDefaultsFile);
    TellNotOpened(why);
    return Served::kNotOpened;
  }
  syslog(LOG_NOTICE, "zhunbei qi liulanqi\n");
  printf("argv = %s\n", address.c_str());
  if (LaunchOpener(job, address, why)) return Served::kDone;
  TellNotOpened(why);
  return Served::kNotOpened;
}

// Serves the list in order: kGone when the modem left meanwhile. An
// interface that went away was renamed (or unplugged): the modem's
// interfaces as they are now take over from the same place in the list.
Served ServeAll(ORVCDevMonitorImpl& monitor, std::vector<_ORV_Device_Info>& devices,
                std::vector<_ORV_Interface_Info>& interfaces, const Job& job) {
  size_t next = 0;
  while (next < interfaces.size()) {
    const Served served = ServeInterface(interfaces[next], devices[0], job);
    if (served == Served::kNoSession || served == Served::kNotOpened) return served;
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
// before that; kStatusNoSession when the page was not for this user now;
// kStatusNotOpened when nothing could be opened.
int Run(const Job& job) {
  std::vector<_ORV_Device_Info> devices;
  ORVCDevMonitorImpl monitor;
  std::vector<_ORV_Interface_Info> interfaces;

  WaitForModem(monitor, devices);
  LogModem(devices[0]);
  if (!WaitForInterfaces(monitor, devices, interfaces)) return 0;
  switch (ServeAll(monitor, devices, interfaces, job)) {
    case Served::kDone:
      return 1;
    case Served::kNoSession:
      return kStatusNoSession;
    case Served::kNotOpened:
      return kStatusNotOpened;
    case Served::kGone:
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && AnswerInfoOption(argv[1])) return 0;
  syslog(LOG_NOTICE, "tttttttttttttttttttttttttttttttt\n");
  Job job;
  int first = 1;
  if (argc >= 2 && strcmp(argv[1], "--user-unit") == 0) {
    job.bUserUnit = true;
    first = 2;
  }
  int status = 0;
  if (argc <= first) {
    puts("not enough!");
  } else {
    job.address = argv[first];
    TellTerminal(job);
    status = Run(job);
  }
  closelog();  // syslog's socket is no descriptor to leave open at exit
  return status;
}
