// SPDX-License-Identifier: MIT
#include "opener_scope.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "unique_fd.h"

namespace {

// With 200 steps of 10000 µs, the wait for the move lasts at most the 2 s that MoveToOwnScope's
// failure text states, so a change to either number also needs a change to that text.
constexpr int kMoveWaitSteps = 200;
constexpr useconds_t kMoveWaitStepMicros = 10000;

// These deleters let Bus and Message release the bus connection and the call's reply on every
// return path, the early ones included.
struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// "app-orv\x2dlauncher-PID-TIME.scope": the time tells apart a later pid
// that reuses the number while an earlier browser still holds its scope.
std::string ScopeName(pid_t pid) {
  // The monotonic time is turned into microseconds: tv_sec 12 and tv_nsec 345678000 give 12345678,
  // which is written as the suffix "-bc614e.scope".
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[32];
  snprintf(suffix, sizeof suffix, "-%llx.scope",
           static_cast<unsigned long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
  return "app-orv\\x2dlauncher-" + std::to_string(pid) + suffix;
}

// The D-Bus error's name and message are used when the call set them; otherwise r is a negative
// errno from sd-bus, and its negation gives the text.
std::string ErrorText(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error)) return std::string(error.name) + ": " + error.message;
  return strerror(-r);
}

// StartTransientUnit(name, "fail", [PIDs, CollectMode, Description], []);
// "fail" leaves any job already on that name alone.
std::string StartScope(sd_bus* bus, pid_t pid) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(
      bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
      "org.freedesktop.systemd1.Manager", "StartTransientUnit", &error, &reply, "ssa(sv)a(sa(sv))",
      ScopeName(pid).c_str(), "fail", 3, "PIDs", "au", 1, static_cast<uint32_t>(pid), "CollectMode",
      "s", "inactive-or-failed", "Description", "s", "xdg-open, started by orv-launcher", 0);
  // The reply is owned as soon as the call returns, so it is released whether the call failed or
  // not; the error is freed before returning, since only its text is kept.
  const Message owned(reply);
  std::string why = r < 0 ? "StartTransientUnit: " + ErrorText(error, r) : "";
  sd_bus_error_free(&error);
  return why;
}

// Takes a single read of at most 512 bytes, and is empty when the file can't be opened or read.
// Callers only compare two readings, so the exact content does not matter.
std::string OwnCgroup() {
  const Fd fd(open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC));
  char text[512];
  const ssize_t n = fd.get() < 0 ? -1 : read(fd.get(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// Only the presence of the variable counts; its value, even an empty one, is not looked at.
bool RunsUnderSystemd() { return getenv("INVOCATION_ID") != nullptr; }

std::string MoveToOwnScope() {
  sd_bus* raw = nullptr;
  const int r = sd_bus_open_user(&raw);
  // The connection is wrapped before r is checked, so it is released on every return below.
  const Bus bus(raw);
  if (r < 0) return std::string("no user bus: ") + strerror(-r);
  // The cgroup is read before the scope is asked for, so that a later reading that differs shows
  // systemd has moved the process.
  const std::string before = OwnCgroup();
  std::string why = StartScope(bus.get(), getpid());
  if (!why.empty()) return why;
  // systemd answers before it runs the job that moves the process.
  for (int step = 0; step < kMoveWaitSteps; ++step) {
    // Any change from the first reading counts as the move.
    if (OwnCgroup() != before) return "";
    usleep(kMoveWaitStepMicros);
  }
  return "the scope was made, but the process was not moved into it in 2 s";
}
