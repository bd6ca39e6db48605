// SPDX-License-Identifier: MIT
// Whose desktop is this? The page opens only for the person in front of
// the machine: the user of the active, local session of the modem's seat
// (the rule of udev's uaccess). Never on a login screen, for a user who was
// switched away from, in a remote session, or for a session that has ended.
#ifndef ORV_DESKTOP_DESKTOP_SESSION_H_
#define ORV_DESKTOP_DESKTOP_SESSION_H_

#include <sys/types.h>

#include <string>

// The session a seat shows now, as logind tells it; `Id` is empty when it
// shows none (or logind can't be asked).
struct ORV_Seat_Session {
  std::string Seat;
  std::string Id;
  uid_t Uid = 0;
  std::string Class;  // "user" for a person; "greeter" for a login screen
  std::string Type;   // "x11", "wayland", "tty", ...
  std::string State;  // "active", "online" or "closing"
  bool bRemote = false;
};

// udev's ID_SEAT of the device at `syspath` (under /sys); "seat0" when it
// has none or udev does not know the device.
std::string SeatOfDevice(const std::string& syspath);

// Reads the active session of `seat` from logind.
ORV_Seat_Session ReadSeatSession(const std::string& seat);

// Empty when the page may open for `uid`, with `front` what its seat shows;
// otherwise why not. `own` is the user's display session, named in the
// answer ("" when none). System accounts and systemd's greeter range
// (60578-60705) never qualify.
std::string SessionRefusal(uid_t uid, const std::string& own, const ORV_Seat_Session& front);

// "session 3 of uid 1000 in front of seat0: class user, type x11, state active".
std::string DescribeSession(const ORV_Seat_Session& front);

// The one answer to "may the page open now for the calling user, for the
// modem in `modemDir` under <sysfsRoot>/bus/usb/devices?" (an empty
// `modemDir`, no modem, stands for seat0): the session in front,
// described, with `ok` true; or why not, `ok` false.
std::string PageVerdict(const std::string& sysfsRoot, const std::string& modemDir, bool& ok);

// True where systemd runs the machine, and so logind can be asked.
bool HasLogind();

#endif  // ORV_DESKTOP_DESKTOP_SESSION_H_
