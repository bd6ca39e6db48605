// SPDX-License-Identifier: MIT
#include "ORVCDevMonitorAssist.h"

const _ORV_Device_Info ORV_Device_Info_Static_Table[2] = {
    {0, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2F71", "0151"},
    {0, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2F71", "0207"},
};

namespace {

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

// toupper as the C locale has it, whatever locale the client set: only the
// letters a to z change.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

bool FindByVIDPID(_ORV_Device_Technology& tech, std::string& name, const std::string& vid,
                  const std::string& pid) {
  const std::string v = Upper(vid);
  const std::string p = Upper(pid);
  for (const _ORV_Device_Info& row : ORV_Device_Info_Static_Table) {
    if (row.VID == v && row.PID == p) {
      tech = row.Technology;
      name = row.Name;
      return true;
    }
  }
  return false;
}

bool FindInterfaceTypeByVIDPIDMI(_ORV_Interface_Type& type, const std::string& vid,
                                 const std::string& pid, const std::string& mi) {
  const std::string v = Upper(vid);
  const std::string p = Upper(pid);
  const std::string m = Upper(mi);
  for (const _ORV_Interface_Profile& row : ORV_Interface_Profile_Table) {
    if (row.VID == v && row.PID == p && row.MI == m) {
      type = row.Type;
      return true;
    }
  }
  return false;
}
