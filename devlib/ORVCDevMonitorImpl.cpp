// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdio>

#include "ORVCDevMonitor.h"
#include "ORVCDevMonitorAssist.h"
#include "sysfs_read.h"

using orvdev::DevIDAt;
using orvdev::DirReader;
using orvdev::ForEachDeviceDir;
using orvdev::Has;
using orvdev::IsDirAt;
using orvdev::IsDotOrDotDot;
using orvdev::ReadAttr;

namespace {

constexpr int kDiscoveryAttempts = 10;

// Identifiers clash (bus 1 device 12 and bus 11 device 2 are both 112), so
// the IDs must agree too.
bool IsDeviceAt(int at, const char* dir, const _ORV_Device_Info& device) {
  return DevIDAt(at, dir) == device.DevID &&
         SameIgnoringCase(ReadAttr(at, dir, "idVendor"), device.VID) &&
         SameIgnoringCase(ReadAttr(at, dir, "idProduct"), device.PID);
}

// The interface number: all the digits after the configuration in
// "<device>:<configuration>.<interface>", so that 10 is never taken for 0.
std::string InterfaceNumber(const std::string& name) {
  const size_t colon = name.rfind(':');
  const size_t dot = name.rfind('.');
  return name.substr((dot != std::string::npos && dot > colon ? dot : colon) + 1);
}

}  // namespace

// ---- ORVCDeviceEnum: device scan ----

ORVCDeviceEnum::ORVCDeviceEnum(std::string sysfsRoot)
    : m_UsbDevicesDir(sysfsRoot + "/bus/usb/devices"),
      m_NetClassDir(std::move(sysfsRoot) + "/class/net/") {}

std::string ORVCDeviceEnum::_DevPath(const std::string& rel) const {
  std::string path;
  path.reserve(m_UsbDevicesDir.size() + 1 + rel.size());
  return path.append(m_UsbDevicesDir).append(1, '/').append(rel);
}

void ORVCDeviceEnum::GetDeviceList(std::vector<_ORV_Device_Info>& list) {
  std::vector<std::string> listed;
  const bool read = ForEachDeviceDir(m_UsbDevicesDir, [&](int at, const char* dir) {
    _ORV_Device_Info info;
    info.PID = ReadAttr(at, dir, "idProduct");
    info.VID = ReadAttr(at, dir, "idVendor");
    if (!FindByVIDPID(info.Technology, info.Name, info.VID, info.PID)) return false;
    info.DevID = DevIDAt(at, dir);
    // Unplugged between the ID reads and the number reads.
    if (info.DevID == 0) return false;
    list.push_back(info);
    listed.emplace_back(dir);
    // Once per modem while it stays: a wait scans a thousand times a second.
    if (!_WasListed(dir)) printf("Linux devmoniotor GetDeviceList dir name  %s\n ", dir);
    return false;
  });
  if (read) m_Listed.swap(listed);
}

bool ORVCDeviceEnum::_WasListed(const char* dir) const {
  return std::find(m_Listed.begin(), m_Listed.end(), dir) != m_Listed.end();
}

bool ORVCDeviceEnum::_GetDevDirList(std::vector<std::string>& dirs) {
  return ForEachDeviceDir(m_UsbDevicesDir, [&dirs](int /*at*/, const char* name) {
    dirs.emplace_back(name);
    return false;
  });
}

std::string ORVCDeviceEnum::_GetDevInfo(const std::string& dir, const std::string& attr) {
  if (dir.empty()) return " ";
  return ReadAttr(AT_FDCWD, _DevPath(dir).c_str(), attr.c_str());
}

void ORVCDeviceEnum::_GenerateDevID(uint32_t& id, const std::string& dir) {
  const uint32_t value = DevIDAt(AT_FDCWD, _DevPath(dir).c_str());
  if (value != 0) id = value;
}

bool ORVCDeviceEnum::_CheckDirAttr(const std::string& path) const {
  return IsDirAt(AT_FDCWD, path.c_str());
}

// ---- ORVCDeviceEnum: interface discovery ----

bool ORVCDeviceEnum::GetDeviceInterface(std::vector<_ORV_Interface_Info>& list,
                                        const _ORV_Device_Info& device) {
  std::string dir;
  if (!GetDeviceDir(dir, device)) return false;
  std::map<std::string, std::string> ports;
  _GeneratePortNameAndMiMap(ports, dir, device.Technology);
  for (const auto& [mi, port] : ports) {
    _ORV_Interface_Info info;
    // No name yet: its driver has not bound (or its module is loading).
    if (port.empty()) continue;
    if (!FindInterfaceTypeByVIDPIDMI(info.Type, device.VID, device.PID, mi)) {
      continue;
    }
    info.PortName = port;
    info.MI = mi;
    list.push_back(info);
  }
  return true;
}

bool ORVCDeviceEnum::GetDeviceDir(std::string& dir, const _ORV_Device_Info& device) {
  // 0 is what a directory whose identifier can't be formed gives: no match.
  if (device.DevID == 0) return false;
  bool found = false;
  ForEachDeviceDir(m_UsbDevicesDir, [&](int at, const char* name) {
    found = IsDeviceAt(at, name, device);
    if (found) dir = name;
    return found;
  });
  return found;
}

bool ORVCDeviceEnum::NetInterfaceExists(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || IsDotOrDotDot(name.c_str())) {
    return false;
  }
  return IsDirAt(AT_FDCWD, (m_NetClassDir + name).c_str());
}

bool ORVCDeviceEnum::_GeneratePortNameAndMiMap(std::map<std::string, std::string>& ports,
                                               const std::string& dir,
                                               _ORV_Device_Technology tech) {
  if (dir.empty()) return false;
  DirReader devDir(AT_FDCWD, _DevPath(dir).c_str());
  if (!devDir.Ok()) return false;
  std::vector<std::string> interfaces;
  while (const char* name = devDir.Next()) {
    if (Has(name, ":") && IsDirAt(devDir.Fd(), name)) interfaces.emplace_back(name);
  }
  for (const std::string& name : interfaces) {
    std::string mi = InterfaceNumber(name);
    _ModifyMiFormat(mi);
    std::string port;
    std::string ifPath = dir;
    _GetPortName(port, ifPath.append(1, '/').append(name), tech);
    ports.emplace(mi, port);  // the first directory listed keeps its entry
  }
  return true;
}

bool ORVCDeviceEnum::_GetPortName(std::string& port, const std::string& ifPath,
                                  _ORV_Device_Technology tech) {
  port.clear();
  DirReader ifDir(AT_FDCWD, _DevPath(ifPath).c_str());
  if (!ifDir.Ok()) return false;
  while (const char* name = ifDir.Next()) {
    const bool net = Has(name, "net");
    if (!net && !Has(name, "tty")) continue;
    if (!IsDirAt(ifDir.Fd(), name)) continue;
    if (!net && tech != ORV_Technology_Nested_Port) {
      port = name;
    } else if (!_SearchPortDir(port, ifDir.Fd(), name, net)) {
      return false;
    }
  }
  return true;
}

// Takes the last subdirectory that looks like a port; false when `name`
// (below the directory open at `at`) can't be opened. Under net/ every
// subdirectory is a network interface, whatever udev named it (enx<MAC>,
// wwan0).
bool ORVCDeviceEnum::_SearchPortDir(std::string& port, int at, const char* name, bool anyName) {
  DirReader dir(at, name);
  if (!dir.Ok()) return false;
  while (const char* entry = dir.Next()) {
    const bool portLike = anyName ? !IsDotOrDotDot(entry)
                                  : Has(entry, "tty") || Has(entry, "usb") || Has(entry, "eth");
    if (portLike && IsDirAt(dir.Fd(), entry)) port = entry;
  }
  return true;
}

void ORVCDeviceEnum::_ModifyMiFormat(std::string& mi) const {
  if (mi.size() == 1) mi.insert(0, "0");
}

// ---- ORVCDevMonitorImpl: device queries ----

ORVCDevMonitorImpl::ORVCDevMonitorImpl(const std::string& sysfsRoot)
    : m_SelectedDevID(0), m_DeviceEnum(sysfsRoot), m_pNotify(nullptr), m_bRunning(false) {}

// Members go in reverse order: the cache first, the device list last.
ORVCDevMonitorImpl::~ORVCDevMonitorImpl() = default;

void ORVCDevMonitorImpl::GetDeviceList(std::vector<_ORV_Device_Info>& list) {
  list.clear();
  m_DeviceEnum.GetDeviceList(list);
}

int ORVCDevMonitorImpl::GetDevice(_ORV_Device_Info& info, uint32_t id) {
  std::vector<_ORV_Device_Info> scan;
  m_DeviceEnum.GetDeviceList(scan);
  for (const _ORV_Device_Info& device : scan) {
    if (device.DevID == id) {
      info = device;
      return ORV_Status_OK;
    }
  }
  return ORV_Status_Not_Attached;
}

// ---- ORVCDevMonitorImpl: interface query, cache and selection ----

int ORVCDevMonitorImpl::GetDeviceInterface(std::vector<_ORV_Interface_Info>& list, uint32_t id) {
  _ORV_Device_Info device;
  const int status = GetDevice(device, id);
  if (status != ORV_Status_OK) return status;
  _DropVanishedEntry(id);
  if (_InterfaceInfoInit(list, id)) return ORV_Status_OK;
  if (!_Discover(list, device)) return ORV_Status_Discovery_Failed;
  _InterfaceInfoInitCache(list, id);
  return ORV_Status_OK;
}

int ORVCDevMonitorImpl::SelectDevice(uint32_t id) {
  m_SelectedDevID = id;
  _ORV_Device_Info device;
  if (GetDevice(device, id) != ORV_Status_OK) return 0;
  _DropVanishedEntry(id);
  std::vector<_ORV_Interface_Info> localList;
  if (_InterfaceInfoInit(localList, id)) return 0;
  if (_Discover(localList, device)) _InterfaceInfoInitCache(localList, id);
  return 0;
}

// Back to back: a device still registering its interfaces is the caller's
// to wait for.
bool ORVCDevMonitorImpl::_Discover(std::vector<_ORV_Interface_Info>& list,
                                   const _ORV_Device_Info& device) {
  for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
    if (m_DeviceEnum.GetDeviceInterface(list, device) && !list.empty()) {
      return true;
    }
  }
  return false;
}

// udev renames a network interface (usb0 to enx<MAC>) just after it
// appeared; a list that names the old interface must not answer again.
void ORVCDevMonitorImpl::_DropVanishedEntry(uint32_t id) {
  const auto entry =
      std::find_if(m_InterfaceInfoCache.begin(), m_InterfaceInfoCache.end(),
                   [id](const InterfaceInfoBuffer& e) { return e.DevID == id && e.bValid; });
  if (entry == m_InterfaceInfoCache.end()) return;
  const auto& ports = entry->InterfaceList;
  const bool present =
      std::all_of(ports.begin(), ports.end(), [this](const _ORV_Interface_Info& i) {
        return i.Type != ORV_Interface_Network || m_DeviceEnum.NetInterfaceExists(i.PortName);
      });
  if (!present) m_InterfaceInfoCache.erase(entry);
}

void ORVCDevMonitorImpl::_InterfaceInfoInitCache(const std::vector<_ORV_Interface_Info>& list,
                                                 uint32_t id) {
  m_InterfaceInfoCache.push_back(InterfaceInfoBuffer{id, true, list});
}

bool ORVCDevMonitorImpl::_InterfaceInfoInit(std::vector<_ORV_Interface_Info>& list,
                                            uint32_t id) const {
  for (const InterfaceInfoBuffer& entry : m_InterfaceInfoCache) {
    if (entry.DevID == id && entry.bValid) {
      list = entry.InterfaceList;
      return true;
    }
  }
  return false;
}

bool ORVCDevMonitorImpl::_InterfaceInfoRemoveIteamById(uint32_t id) {
  const auto it =
      std::find_if(m_InterfaceInfoCache.begin(), m_InterfaceInfoCache.end(),
                   [id](const InterfaceInfoBuffer& entry) { return entry.DevID == id; });
  if (it == m_InterfaceInfoCache.end()) return false;
  m_InterfaceInfoCache.erase(it);
  return true;
}

uint32_t ORVCDevMonitorImpl::_InterfaceInfoGetRemoveId(
    const std::vector<_ORV_Device_Info>& now, const std::vector<_ORV_Device_Info>& before) const {
  for (const _ORV_Device_Info& old : before) {
    const bool stayed = std::any_of(
        now.begin(), now.end(), [&old](const _ORV_Device_Info& d) { return d.DevID == old.DevID; });
    if (!stayed) return old.DevID;
  }
  return 0;
}

// ---- ORVCDevMonitorImpl: change detection ----

void ORVCDevMonitorImpl::RegNotifyClass(ORVCDevMonitorNotify* notify) { m_pNotify = notify; }

void ORVCDevMonitorImpl::Start() {
  _RefreshDeviceList();
  m_bRunning = true;
}

void ORVCDevMonitorImpl::Stop() { m_bRunning = false; }

int ORVCDevMonitorImpl::Exec() {
  std::vector<_ORV_Device_Info> now;
  m_DeviceEnum.GetDeviceList(now);
  _PreCallback(now);
  return 0;
}

// Only the counts are compared; the refresh scans again rather than copying
// `now`, so a device that came or went meanwhile shows in the next pass.
void ORVCDevMonitorImpl::_PreCallback(const std::vector<_ORV_Device_Info>& now) {
  if (now.size() == m_DeviceList.size()) return;
  if (now.size() > m_DeviceList.size()) {
    _RefreshDeviceList();
    _MonitorCallback(ORV_Device_Arrival);
    return;
  }
  const bool selectedStays = _IsSelectedDeviceOn(now, m_SelectedDevID);
  // Whichever branch, the departed device's interfaces must not answer for a
  // device replugged with the same identifier.
  _InterfaceInfoRemoveIteamById(_InterfaceInfoGetRemoveId(now, m_DeviceList));
  _RefreshDeviceList();
  _MonitorCallback(selectedStays ? ORV_Other_Device_Removal : ORV_Device_Removal);
}

void ORVCDevMonitorImpl::_RefreshDeviceList() {
  m_DeviceList.clear();
  m_DeviceEnum.GetDeviceList(m_DeviceList);
}

void ORVCDevMonitorImpl::_MonitorCallback(_ORV_Device_Change change) {
  if (m_pNotify != nullptr) m_pNotify->OnDeviceChange(change);
}

bool ORVCDevMonitorImpl::_IsSelectedDeviceOn(const std::vector<_ORV_Device_Info>& list,
                                             uint32_t id) {
  if (id == 0) return false;
  for (const _ORV_Device_Info& device : list) {
    if (device.DevID == id) return true;
  }
  m_SelectedDevID = 0;
  return false;
}

std::string ORVCDevMonitorImpl::_SwitchIntToString(int32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%04x", static_cast<uint32_t>(value));
  return text;
}
