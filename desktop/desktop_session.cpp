// SPDX-License-Identifier: MIT
#include "desktop_session.h"

#include <systemd/sd-daemon.h>
#include <systemd/sd-device.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "unique_fd.h"

namespace {

// Debian's SYS_UID_MAX, which systemd's "@system" is built with.
constexpr uid_t kSystemUidMax = 999;
// The login screens' uid range, both ends included; SessionRefusal refuses it before it looks at
// the seat.
constexpr uid_t kGreeterUidMin = 60578;
constexpr uid_t kGreeterUidMax = 60705;
const char kDefaultSeat[] = "seat0";

// A string that sd-login allocates through `text`; empty when it fails.
template <typename Key>
std::string Read(int (*get)(Key, char**), Key key) {
  char* text = nullptr;
  const int r = get(key, &text);
  // Ownership is taken before `r` is checked, so the string is freed on the failure path too.
  const std::unique_ptr<char, Releaser<free>> owned(text);
  return r >= 0 && text != nullptr ? std::string(text) : std::string();
}

std::string Uid(uid_t uid) { return "uid " + std::to_string(uid); }

std::string Named(const ORV_Seat_Session& front) {
  return "session " + front.Id + " of " + Uid(front.Uid) + " on " + front.Seat;
}

// Why `front`, the user's own, is no person's local, live session.
std::string FrontRefusal(const ORV_Seat_Session& front) {
  if (front.Class != "user") {
    return Named(front) + " is of class " + front.Class + ", not a person's (user)";
  }
  if (front.bRemote) return Named(front) + " is remote";
  if (front.State == "closing") return Named(front) + " is closing";
  // Only class, remoteness and the closing state are checked, so a session that is active or
  // online passes.
  return "";
}

}  // namespace

std::string SeatOfDevice(const std::string& syspath) {
  sd_device* raw = nullptr;
  if (sd_device_new_from_syspath(&raw, syspath.c_str()) < 0) return kDefaultSeat;
  // The device is unreferenced when this function returns, after `seat`, which the device owns,
  // has been copied into the returned string.
  const std::unique_ptr<sd_device, Releaser<sd_device_unref>> device(raw);
  const char* seat = nullptr;
  if (sd_device_get_property_value(raw, "ID_SEAT", &seat) < 0 || seat == nullptr || !*seat) {
    return kDefaultSeat;
  }
  return seat;
}

ORV_Seat_Session ReadSeatSession(const std::string& seat) {
  ORV_Seat_Session front;
  front.Seat = seat;
  char* id = nullptr;
  const int r = sd_seat_get_active(seat.c_str(), &id, &front.Uid);
  const std::unique_ptr<char, Releaser<free>> owned(id);
  // Without an active session, Id stays empty, which SessionRefusal reports as a seat that shows
  // no session.
  if (r < 0 || id == nullptr) return front;
  front.Id = id;
  // The cast makes Key deduce as const char*, which matches these getters; `id` alone is char*.
  front.Class = Read(sd_session_get_class, static_cast<const char*>(id));
  front.Type = Read(sd_session_get_type, static_cast<const char*>(id));
  front.State = Read(sd_session_get_state, static_cast<const char*>(id));
  // A negative answer, an error, counts as local.
  front.bRemote = sd_session_is_remote(id) > 0;
  return front;
}

std::string SessionRefusal(uid_t uid, const std::string& own, const ORV_Seat_Session& front) {
  // Account checks come first, so a system or login-screen account is refused even when its
  // session is the one in front. For example, uid 60600 fails on the range.
  if (uid <= kSystemUidMax) return Uid(uid) + " is a system account, such as a login screen's";
  if (uid >= kGreeterUidMin && uid <= kGreeterUidMax) {
    return Uid(uid) + " is in the login screens' range (60578-60705)";
  }
  const std::string who = own.empty() ? Uid(uid) : "session " + own + " of " + Uid(uid);
  if (front.Id.empty()) return who + " is not in front: " + front.Seat + " shows no session";
  // Another uid in front means this user was switched away from.
  if (front.Uid != uid) {
    return who + " is not in front: " + front.Seat + " shows session " + front.Id + " (" +
           Uid(front.Uid) + ")";
  }
  return FrontRefusal(front);
}

std::string DescribeSession(const ORV_Seat_Session& front) {
  return "session " + front.Id + " of " + Uid(front.Uid) + " in front of " + front.Seat +
         ": class " + front.Class + ", type " + front.Type + ", state " + front.State;
}

std::string PageVerdict(const std::string& sysfsRoot, const std::string& modemDir, bool& ok) {
  const uid_t uid = getuid();
  // An empty `modemDir` gives an empty syspath rather than the bare devices directory.
  const std::string seat =
      SeatOfDevice(modemDir.empty() ? "" : sysfsRoot + "/bus/usb/devices/" + modemDir);
  const ORV_Seat_Session front = ReadSeatSession(seat);
  // The user's display session only names the user in the message; the verdict rests on the uid
  // and `front`.
  std::string why = SessionRefusal(uid, Read(sd_uid_get_display, uid), front);
  ok = why.empty();
  return ok ? DescribeSession(front) : why;
}

// A negative answer from sd_booted, an error, counts as no logind.
bool HasLogind() { return sd_booted() > 0; }
