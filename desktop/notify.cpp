// SPDX-License-Identifier: MIT
#include "notify.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "unique_fd.h"

namespace {

// A server that D-Bus starts on demand (xfce4-notifyd) takes a moment; one
// that hangs must not keep the launcher.
constexpr uint64_t kAnswerMicros = 5000000;
constexpr int32_t kServerDefaultTimeout = -1;
constexpr uint8_t kUrgencyNormal = 1;

}  // namespace

std::string Notify(const std::string& summary, const std::string& body) {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  const std::unique_ptr<sd_bus, Releaser<sd_bus_flush_close_unref>> bus(raw);
  if (r < 0) return std::string("no session bus: ") + strerror(-r);
  sd_bus_message* call = nullptr;
  r = sd_bus_message_new_method_call(bus.get(), &call, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify");
  const std::unique_ptr<sd_bus_message, Releaser<sd_bus_message_unref>> message(call);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout)
  if (r >= 0) {
    r = sd_bus_message_append(call, "susssas", "orv-launcher", 0, "network-wireless",
                              summary.c_str(), body.c_str(), 0);
  }
  if (r >= 0) {
    r = sd_bus_message_append(call, "a{sv}i", 2, "desktop-entry", "s", kDesktopEntry, "urgency",
                              "y", kUrgencyNormal, kServerDefaultTimeout);
  }
  if (r < 0) return std::string("cannot build the notification: ") + strerror(-r);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus.get(), call, kAnswerMicros, &error, &reply);
  const std::unique_ptr<sd_bus_message, Releaser<sd_bus_message_unref>> answer(reply);
  std::string why;
  if (r < 0) {
    why = sd_bus_error_is_set(&error) ? std::string(error.name) + ": " + error.message
                                      : std::string(strerror(-r));
  }
  sd_bus_error_free(&error);
  return why;
}
