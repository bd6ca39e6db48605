// SPDX-License-Identifier: MIT
#include "ORVCDevMonitorAssist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

// Every row shares the vendor, name and technology, so the models differ only by PID, in the
// table's order.
TEST(ModelTable, HoldsTheTwoSupportedModels) {
  for (const _ORV_Device_Info& row : ORV_Device_Info_Static_Table) {
    EXPECT_EQ(0u, row.DevID);
    EXPECT_EQ(ORV_Technology_LTE, row.Technology);
    // This pins the enumerator's numeric value as well as its name, so renumbering the enum makes
    // the test fail.
    EXPECT_EQ(3, static_cast<int>(row.Technology));
    EXPECT_EQ(0u, row.Reserved);
    EXPECT_EQ("ORV LTE MODEM", row.Name);
    EXPECT_EQ("2F71", row.VID);
  }
  EXPECT_EQ("0151", ORV_Device_Info_Static_Table[0].PID);
  EXPECT_EQ("0207", ORV_Device_Info_Static_Table[1].PID);
}

// The rule that starts the launcher on a plug is written from the table,
// in the lower case of sysfs. It matches every event but "remove": udev
// drops a tag that the device's "bind" event does not set again, and the
// user's systemd then forgets the device.
TEST(ModelTable, TheUdevRuleHasOneRulePerModel) {
  // A rule file that fails to open reads as empty and yields no rules, so the size assertion below
  // fails instead of the loops passing with nothing to check.
  std::ifstream in(ORV_UDEV_RULE);
  std::vector<std::string> rules;
  for (std::string line; std::getline(in, line);) {
    // Only lines that begin with ACTION count as rules; comments and blank lines are skipped.
    if (line.rfind("ACTION", 0) == 0) rules.push_back(line);
  }
  for (const std::string& rule : rules)
    EXPECT_EQ(0u, rule.rfind("ACTION!=\"remove\", ", 0)) << rule;
  // ASSERT stops the test here on a mismatch, so the indexed loop below never reads past either
  // list.
  ASSERT_EQ(std::size(ORV_Device_Info_Static_Table), rules.size()) << ORV_UDEV_RULE;
  auto lower = [](std::string id) {
    for (char& c : id) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return id;
  };
  // Rule i is checked against row i, so the rules must follow the table's row order.
  for (size_t i = 0; i < rules.size(); ++i) {
    const _ORV_Device_Info& row = ORV_Device_Info_Static_Table[i];
    const std::string ids =
        "ATTR{idVendor}==\"" + lower(row.VID) + "\", ATTR{idProduct}==\"" + lower(row.PID) + "\"";
    EXPECT_NE(std::string::npos, rules[i].find(ids)) << rules[i];
  }
}

// Software centres match the plugged-in modem against these.
TEST(Metainfo, ProvidesEveryModelsModalias) {
  std::ifstream in(ORV_METAINFO);
  // The whole file is read into one string, and each model's modalias is searched for anywhere in
  // it, with upper-case IDs and a trailing d* for any device release.
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const _ORV_Device_Info& row : ORV_Device_Info_Static_Table) {
    auto upper = [](std::string id) {
      for (char& c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      return id;
    };
    const std::string modalias =
        "<modalias>usb:v" + upper(row.VID) + "p" + upper(row.PID) + "d*</modalias>";
    EXPECT_NE(std::string::npos, xml.find(modalias)) << modalias;
  }
}

TEST(FindByVIDPID, MatchesEitherModelWhateverTheCase) {
  for (const char* vid : {"2f71", "2F71"}) {
    for (const char* pid : {"0151", "0207"}) {
      _ORV_Device_Technology tech = ORV_Technology_Unknown;
      std::string name;
      EXPECT_TRUE(FindByVIDPID(tech, name, vid, pid)) << vid << ":" << pid;
      EXPECT_EQ(ORV_Technology_LTE, tech);
      EXPECT_EQ("ORV LTE MODEM", name);
    }
  }
}

TEST(FindByVIDPID, IsExactApartFromCase) {
  // Each miss differs from a model in one way only: vendor or product, a leading zero, a prefix, a
  // blank, the two IDs swapped, an empty ID or a trailing newline. Matching must therefore be
  // exact apart from letter case.
  const std::pair<const char*, const char*> misses[] = {
      {"1d6b", "0151"},   {"2f71", "0152"},  {"02f71", "0151"},  {"2f71", "151"},
      {"0x2f71", "0151"}, {" 2f71", "0151"}, {"2f71 ", "0151"},  {"", "0151"},
      {"2f71", ""},       {"0151", "2f71"},  {"2F71", "0207\n"},
  };
  for (const auto& [vid, pid] : misses) {
    // The starting values differ from what a hit would set, which shows that a miss writes neither
    // output.
    _ORV_Device_Technology tech = ORV_Technology_Nested_Port;
    std::string name = "before";
    EXPECT_FALSE(FindByVIDPID(tech, name, vid, pid)) << vid << ":" << pid;
    EXPECT_EQ(ORV_Technology_Nested_Port, tech);
    EXPECT_EQ("before", name);
  }
}

TEST(FindInterfaceTypeByVIDPIDMI, OnlyInterfaceZeroOfEitherModel) {
  for (const char* pid : {"0151", "0207"}) {
    _ORV_Interface_Type type = ORV_Interface_Unknown;
    EXPECT_TRUE(FindInterfaceTypeByVIDPIDMI(type, "2f71", pid, "00"));
    // A hit sets the type, and the test checks it by its number.
    EXPECT_EQ(6, static_cast<int>(type));
  }
  // Only the exact text "00" matches; shorter, longer, padded or other interface numbers all miss.
  const char* const mis[] = {"0", "01", "02", "10", "000", "", " 00"};
  for (const char* mi : mis) {
    _ORV_Interface_Type type = ORV_Interface_Unknown;
    EXPECT_FALSE(FindInterfaceTypeByVIDPIDMI(type, "2f71", "0151", mi)) << mi;
    EXPECT_EQ(ORV_Interface_Unknown, type);
  }
  _ORV_Interface_Type type = ORV_Interface_Unknown;
  // Interface "00" under another vendor or product also misses and leaves the type unset.
  EXPECT_FALSE(FindInterfaceTypeByVIDPIDMI(type, "1d6b", "0151", "00"));
  EXPECT_FALSE(FindInterfaceTypeByVIDPIDMI(type, "2f71", "0002", "00"));
  EXPECT_EQ(ORV_Interface_Unknown, type);
}

TEST(SameIgnoringCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(SameIgnoringCase("2f71", "2F71"));
  EXPECT_TRUE(SameIgnoringCase("", ""));
  EXPECT_FALSE(SameIgnoringCase("2f71", "2f7"));
  EXPECT_FALSE(SameIgnoringCase("2f71", "2f71 "));
  EXPECT_FALSE(SameIgnoringCase("@", "`"));  // 0x40 and 0x60 are no letters
  // These single bytes lie outside ASCII and must not fold, whatever the locale.
  EXPECT_FALSE(SameIgnoringCase("\xC9", "\xE9"));
}
