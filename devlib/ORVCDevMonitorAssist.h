// SPDX-License-Identifier: MIT
// The built-in model and interface profile tables, and their lookups.
#ifndef ORVDEV_ORVCDEVMONITORASSIST_H_
#define ORVDEV_ORVCDEVMONITORASSIST_H_

#include <string>

#include "ORVCDevMonitor.h"

// The supported models; IDs in upper case, DevID and Reserved 0.
extern const _ORV_Device_Info ORV_Device_Info_Static_Table[2];

// "2f71:0151, 2f71:0207": the supported models' IDs as sysfs writes them.
std::string SupportedModelIDs();

// Equal but for the case of the ASCII letters, in any locale: how IDs compare.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// True when (vid, pid) names a supported model, case-insensitively; `tech`
// and `name` then receive the row's values, else they are left alone.
bool FindByVIDPID(_ORV_Device_Technology& tech, std::string& name, const std::string& vid,
                  const std::string& pid);

// True when (vid, pid, mi) has a profile row; `type` is written only then.
// `mi` must be two characters ("00"), any case for the IDs.
bool FindInterfaceTypeByVIDPIDMI(_ORV_Interface_Type& type, const std::string& vid,
                                 const std::string& pid, const std::string& mi);

#endif  // ORVDEV_ORVCDEVMONITORASSIST_H_
