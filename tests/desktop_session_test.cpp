// SPDX-License-Identifier: MIT
#include "desktop_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "opener_scope.h"

namespace {

// What seat0 shows: uid 1000's local X session, in front.
ORV_Seat_Session Front(uid_t uid = 1000, const char* cls = "user", bool remote = false,
                       const char* state = "active") {
  ORV_Seat_Session front;
  front.Seat = "seat0";
  front.Id = "5";
  front.Uid = uid;
  front.Class = cls;
  front.Type = "x11";
  front.State = state;
  front.bRemote = remote;
  return front;
}

bool Refused(uid_t uid, const ORV_Seat_Session& front, const char* why) {
  return SessionRefusal(uid, "3", front).find(why) != std::string::npos;
}

TEST(DesktopSession, OpensOnlyForThePersonInFrontOfTheSeat) {
  EXPECT_EQ("", SessionRefusal(1000, "5", Front()));
  // startx from a text login: a tty session in front still is the person's.
  ORV_Seat_Session tty = Front();
  tty.Type = "tty";
  EXPECT_EQ("", SessionRefusal(1000, "", tty));
  // Switched away from: online, while seat0 shows someone else.
  EXPECT_EQ("session 3 of uid 1000 is not in front: seat0 shows session 5 (uid 1001)",
            SessionRefusal(1000, "3", Front(1001)));
  // Logged out of the desktop with an ssh login left, or a remote desktop
  // only: the seat shows nobody, or a login screen.
  ORV_Seat_Session nobody;
  nobody.Seat = "seat0";
  EXPECT_TRUE(Refused(1000, nobody, "seat0 shows no session"));
  EXPECT_TRUE(Refused(1000, Front(995, "greeter"), "not in front"));
  EXPECT_TRUE(Refused(1000, Front(1000, "greeter"), "of class greeter"));
  EXPECT_TRUE(Refused(1000, Front(1000, "user", true), "is remote"));
  EXPECT_TRUE(Refused(1000, Front(1000, "user", false, "closing"), "is closing"));
}

TEST(DesktopSession, LoginScreenAccountsNeverQualify) {
  for (uid_t uid : {0u, 995u, 999u}) EXPECT_TRUE(Refused(uid, Front(uid), "system account"));
  for (uid_t uid : {60578u, 60705u}) {
    EXPECT_TRUE(Refused(uid, Front(uid), "login screens' range"));
  }
  EXPECT_EQ("", SessionRefusal(60577, "", Front(60577)));
  EXPECT_EQ("", SessionRefusal(60706, "", Front(60706)));
}

TEST(DesktopSession, ASeatOnlyUdevKnows) {
  EXPECT_EQ("seat0", SeatOfDevice(""));
  EXPECT_EQ("seat0", SeatOfDevice("/tmp/not-a-device"));
}

TEST(OpenerScope, SaysWhyWithoutAUserBus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_NE("", MoveToOwnScope(getpid()));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
