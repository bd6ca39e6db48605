// SPDX-License-Identifier: MIT
#include "opener_scope.h"

#include <syslog.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "unique_fd.h"

namespace {

constexpr int kMoveWaitSteps = 200;
constexpr useconds_t kMoveWaitStepMicros = 10000;

using Bus = std::unique_ptr<sd_bus, Releaser<sd_bus_flush_close_unref>>;
using Message = std::unique_ptr<sd_bus_message, Releaser<sd_bus_message_unref>>;

// "app-orv\x2dlauncher-PID-TIME.scope": the time tells apart a later pid
// that reuses the number while an earlier browser still holds its scope.
std::string ScopeName(pid_t pid) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[32];
  snprintf(suffix, sizeof suffix, "-%llx.scope",
           static_cast<unsigned long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
  return "app-orv\\x2dlauncher-" + std::to_string(pid) + suffix;
}

std::string ErrorText(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error)) return std::string(error.name) + ": " + error.message;
  return strerror(-r);
}

// StartTransientUnit(name, "fail", [PIDs, CollectMode, Description], []);
// "fail" leaves any job already on that name alone.
std::string StartScope(sd_bus* bus, const std::string& name, pid_t pid) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(
      bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
      "org.freedesktop.systemd1.Manager", "StartTransientUnit", &error, &reply, "ssa(sv)a(sa(sv))",
      name.c_str(), "fail", 3, "PIDs", "au", 1, static_cast<uint32_t>(pid), "CollectMode", "s",
      "inactive-or-failed", "Description", "s", "xdg-open, started by orv-launcher", 0);
  const Message owned(reply);
  std::string why = r < 0 ? "StartTransientUnit: " + ErrorText(error, r) : "";
  sd_bus_error_free(&error);
  return why;
}

// The user unit `pid` is in now, as its control group tells.
std::string UserUnit(pid_t pid) {
  char* unit = nullptr;
  const int r = sd_pid_get_user_unit(pid, &unit);
  const std::unique_ptr<char, Releaser<free>> owned(unit);
  return r >= 0 && unit != nullptr ? std::string(unit) : std::string();
}

}  // namespace

std::string MoveToOwnScope(pid_t pid) {
  sd_bus* raw = nullptr;
  const int r = sd_bus_open_user(&raw);
  const Bus bus(raw);
  if (r < 0) return std::string("no user bus: ") + strerror(-r);
  const std::string name = ScopeName(pid);
  std::string why = StartScope(bus.get(), name, pid);
  if (!why.empty()) return why;
  // systemd answers before it runs the job that moves the process.
  for (int step = 0; step < kMoveWaitSteps; ++step) {
    if (UserUnit(pid) == name) return "";
    usleep(kMoveWaitStepMicros);
  }
  return "the scope was made, but the process was not moved into it in 2 s";
}

int OpenJournalStream(const char* name) {
  const int fd = sd_journal_stream_fd(name, LOG_INFO, 1);  // a SOCK_CLOEXEC socket
  return fd < 0 ? -1 : fd;
}
