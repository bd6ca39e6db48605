// SPDX-License-Identifier: MIT
#include "desktop_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "opener_scope.h"

namespace {

const _ORV_Display_Session kDesktop{"3", "user", "x11", "active"};

bool Refused(uid_t uid, const _ORV_Display_Session& session, const char* why) {
  return SessionRefusal(uid, session).find(why) != std::string::npos;
}

TEST(DesktopSession, OpensOnlyInAPersonsOwnLiveSession) {
  EXPECT_EQ("", SessionRefusal(1000, kDesktop));
  EXPECT_EQ("", SessionRefusal(1000, {"c2", "user", "wayland", "online"}));
  EXPECT_TRUE(Refused(1000, {}, "has no desktop session"));
  EXPECT_TRUE(Refused(1000, {"4", "greeter", "x11", "active"}, "of class greeter"));
  EXPECT_TRUE(Refused(1000, {"3", "user", "x11", "closing"}, "is closing"));
}

TEST(DesktopSession, LoginScreenAccountsNeverQualify) {
  for (uid_t uid : {0u, 995u, 999u}) EXPECT_TRUE(Refused(uid, kDesktop, "system account"));
  for (uid_t uid : {60578u, 60705u}) EXPECT_TRUE(Refused(uid, kDesktop, "login screens' range"));
  EXPECT_EQ("", SessionRefusal(60577, kDesktop));
  EXPECT_EQ("", SessionRefusal(60706, kDesktop));
}

TEST(DesktopSession, DescribesWhatCheckShows) {
  EXPECT_EQ("session 3 of uid 1000: class user, type x11, state active",
            DescribeSession(1000, kDesktop));
}

TEST(OpenerScope, SaysWhyWithoutAUserBus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_NE("", MoveToOwnScope());
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
