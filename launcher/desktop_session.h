// SPDX-License-Identifier: MIT
// Whose desktop is this? The page opens only in a person's own desktop
// session: never on a login screen, never for a session that has ended.
#ifndef ORV_LAUNCHER_DESKTOP_SESSION_H_
#define ORV_LAUNCHER_DESKTOP_SESSION_H_

#include <sys/types.h>

#include <string>

// A user's display session, as logind tells it; `Id` is empty when the user
// has none.
struct _ORV_Display_Session {
  std::string Id;
  std::string Class;  // "user" for a person; "greeter" for a login screen
  std::string Type;   // "x11", "wayland", "tty", ...
  std::string State;  // "active", "online" or "closing"
};

// Reads the display session of `uid` from logind; an empty record when the
// user has none or logind can't be asked.
_ORV_Display_Session ReadDisplaySession(uid_t uid);

// Empty when the page may open for `uid` in `session`; otherwise why not.
// System accounts and systemd's greeter range (60578-60705) never qualify.
std::string SessionRefusal(uid_t uid, const _ORV_Display_Session& session);

// "session 3 of uid 1000: class user, type x11, state active".
std::string DescribeSession(uid_t uid, const _ORV_Display_Session& session);

// For the calling user: their desktop session, described, with `ok` true;
// or why the page may not open for them, with `ok` false.
std::string OwnSessionVerdict(bool& ok);

// True where systemd runs the machine, and so logind can be asked.
bool HasLogind();

#endif  // ORV_LAUNCHER_DESKTOP_SESSION_H_
