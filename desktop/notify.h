// SPDX-License-Identifier: MIT
// Tells the person in front of the screen, where desktops tell them things:
// a notification through the Desktop Notifications interface on the user's
// session bus, which GNOME Shell, Plasma and xfce4-notifyd serve.
#ifndef ORV_DESKTOP_NOTIFY_H_
#define ORV_DESKTOP_NOTIFY_H_

#include <string>

// Shows `summary` and `body` as one notification of orv-launcher's. True
// once a server took it; false with no session bus, or no server answering
// within 5 s.
bool Notify(const std::string& summary, const std::string& body);

#endif  // ORV_DESKTOP_NOTIFY_H_
