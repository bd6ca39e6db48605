// SPDX-License-Identifier: MIT
#include "notify.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>

#include "unique_fd.h"

namespace {

// A server that D-Bus starts on demand (xfce4-notifyd) takes a moment; one
// that hangs must not keep the launcher.
constexpr uint64_t kAnswerMicros = 5000000;
constexpr int32_t kServerDefaultTimeout = -1;
constexpr uint8_t kUrgencyNormal = 1;

}  // namespace

bool Notify(const std::string& summary, const std::string& body) {
  sd_bus* raw = nullptr;
  const int r = sd_bus_open_user(&raw);
  const std::unique_ptr<sd_bus, Releaser<sd_bus_flush_close_unref>> bus(raw);
  if (r < 0 || sd_bus_set_method_call_timeout(raw, kAnswerMicros) < 0) return false;
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout). No desktop-entry hint: GNOME Shell ties a notification
  // that names an application to its sender's bus connection, and drops it
  // when the sender leaves, as the launcher does at once.
  return sd_bus_call_method(raw, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications", "Notify", nullptr, nullptr,
                            "susssasa{sv}i", "orv-launcher", 0, "network-wireless", summary.c_str(),
                            body.c_str(), 0, 1, "urgency", "y", kUrgencyNormal,
                            kServerDefaultTimeout) >= 0;
}
