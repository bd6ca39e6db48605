// SPDX-License-Identifier: MIT
#include "ORVCDevMonitorAssist.h"

#include <algorithm>

const _ORV_Device_Info ORV_Device_Info_Static_Table[2] = {
    {0, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2F71", "0151"},
    {0, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2F71", "0207"},
};

namespace {

// One row per interface that is served: the VID, PID and interface number it is for, and the type
// it reports. MI compares as a whole string, so a row's "00" never matches "0".
struct _ORV_Interface_Profile {
  std::string VID;
  std::string PID;
  std::string MI;
  _ORV_Interface_Type Type;
};

const _ORV_Interface_Profile ORV_Interface_Profile_Table[2] = {
    {"2F71", "0151", "00", ORV_Interface_Network},
    {"2F71", "0207", "00", ORV_Interface_Network},
};

// tolower as the C locale has it, whatever locale the client set.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string SupportedModelIDs() {
  std::string ids;
  for (const _ORV_Device_Info& row : ORV_Device_Info_Static_Table) {
    // The separator goes in only once `ids` holds a row, so no row starts with ", ".
    ids += (ids.empty() ? "" : ", ") + row.VID + ":" + row.PID;
  }
  // Lowercases after joining; the ", " and ":" come through unchanged.
  std::transform(ids.begin(), ids.end(), ids.begin(), Lower);
  return ids;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // The size test must come first: the three-iterator std::equal reads `b` only as far as `a` is
  // long, so a longer `b` with a matching start would pass and a shorter one would be overrun.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool FindByVIDPID(_ORV_Device_Technology& tech, std::string& name, const std::string& vid,
                  const std::string& pid) {
  // The first matching row wins, so a later row with the same VID and PID is never returned.
  for (const _ORV_Device_Info& row : ORV_Device_Info_Static_Table) {
    if (SameIgnoringCase(row.VID, vid) && SameIgnoringCase(row.PID, pid)) {
      tech = row.Technology;
      name = row.Name;
      return true;
    }
  }
  return false;
}

bool FindInterfaceTypeByVIDPIDMI(_ORV_Interface_Type& type, const std::string& vid,
                                 const std::string& pid, const std::string& mi) {
  // The same first-match scan over three keys. A one-digit `mi` fails the size test against any
  // row.
  for (const _ORV_Interface_Profile& row : ORV_Interface_Profile_Table) {
    if (SameIgnoringCase(row.VID, vid) && SameIgnoringCase(row.PID, pid) &&
        SameIgnoringCase(row.MI, mi)) {
      type = row.Type;
      return true;
    }
  }
  return false;
}
