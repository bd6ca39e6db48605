// SPDX-License-Identifier: MIT
#include "desktop_session.h"

#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

// Debian's SYS_UID_MAX, which systemd's "@system" is built with.
constexpr uid_t kSystemUidMax = 999;
// Inclusive bounds: SessionRefusal refuses both end values.
constexpr uid_t kGreeterUidMin = 60578;
constexpr uid_t kGreeterUidMax = 60705;

// A string that sd-login allocates through `text`; empty when it fails.
template <typename Key>
std::string Read(int (*get)(Key, char**), Key key) {
  // `text` starts null so that `owned` frees nothing when `get` fails without setting it. `owned`
  // frees whatever was allocated on every path, even when `r` reports an error.
  char* text = nullptr;
  const int r = get(key, &text);
  const std::unique_ptr<char, decltype(&free)> owned(text, &free);
  return r >= 0 && text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// The other three fields are asked only once a display session is known, and each read can come
// back empty on its own.
_ORV_Display_Session ReadDisplaySession(uid_t uid) {
  _ORV_Display_Session session;
  session.Id = Read(sd_uid_get_display, uid);
  if (session.Id.empty()) return session;
  const char* id = session.Id.c_str();
  session.Class = Read(sd_session_get_class, id);
  session.Type = Read(sd_session_get_type, id);
  session.State = Read(sd_session_get_state, id);
  return session;
}

// The uid tests come first, so a system or greeter uid is refused whatever its session. A class
// that could not be read is empty and refused as not "user". Only "closing" refuses on state, so
// an empty or "online" state passes.
std::string SessionRefusal(uid_t uid, const _ORV_Display_Session& session) {
  const std::string who = "uid " + std::to_string(uid);
  if (uid <= kSystemUidMax) return who + " is a system account, such as a login screen's";
  if (uid >= kGreeterUidMin && uid <= kGreeterUidMax) {
    return who + " is in the login screens' range (60578-60705)";
  }
  if (session.Id.empty()) return who + " has no desktop session (logged out?)";
  if (session.Class != "user") {
    return "session " + session.Id + " of " + who + " is of class " + session.Class +
           ", not a person's (user)";
  }
  if (session.State == "closing") return "session " + session.Id + " of " + who + " is closing";
  return "";
}

// Tests nothing; a field that could not be read shows as an empty word.
std::string DescribeSession(uid_t uid, const _ORV_Display_Session& session) {
  return "session " + session.Id + " of uid " + std::to_string(uid) + ": class " + session.Class +
         ", type " + session.Type + ", state " + session.State;
}

// `ok` is set on both outcomes, so the caller need not set it first.
std::string OwnSessionVerdict(bool& ok) {
  const uid_t uid = getuid();
  const _ORV_Display_Session session = ReadDisplaySession(uid);
  std::string why = SessionRefusal(uid, session);
  ok = why.empty();
  return ok ? DescribeSession(uid, session) : why;
}

// A negative error from sd_booted counts as no systemd, the same as zero.
bool HasLogind() { return sd_booted() > 0; }
