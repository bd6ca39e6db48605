// SPDX-License-Identifier: MIT
// Tells the person in front of the screen, where desktops tell them things:
// a notification through the Desktop Notifications interface on the user's
// session bus, which GNOME Shell, Plasma and xfce4-notifyd serve.
#ifndef ORV_DESKTOP_NOTIFY_H_
#define ORV_DESKTOP_NOTIFY_H_

#include <string>

// The desktop entry that names the notifications' sender, and its icon.
constexpr char kDesktopEntry[] = "org.example.orv_launcher";

// Shows `summary` and `body` as one notification of kDesktopEntry's.
// Empty once a server took it; otherwise why not: no session bus, or no
// server answered within 5 s.
std::string Notify(const std::string& summary, const std::string& body);

#endif  // ORV_DESKTOP_NOTIFY_H_
