#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "ORVCDevMonitor.h"
#include "ORVCDevMonitorAssist.h"

namespace {

constexpr int kNotAttached = 18;
constexpr int kDiscoveryFailed = -1;
constexpr int kDiscoveryAttempts = 10;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// glibc's opendir sets close-on-exec itself.
DirPtr OpenDir(const std::string& path) { return DirPtr(opendir(path.c_str())); }

std::string Join(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir).append(1, '/').append(name);
  return path;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// ---- ORVCDeviceEnum: device scan ----

ORVCDeviceEnum::ORVCDeviceEnum(std::string sysfsRoot)
    : m_UsbDevicesDir(std::move(sysfsRoot) + "/bus/usb/devices") {}

std::string ORVCDeviceEnum::_DevPath(const std::string& rel) const {
  return Join(m_UsbDevicesDir, rel);
}

void ORVCDeviceEnum::GetDeviceList(std::vector<_ORV_Device_Info>& list) {
  std::vector<std::string> dirs;
  if (!_GetDevDirList(dirs)) return;
  for (const std::string& dir : dirs) {
    _ORV_Device_Info info;
    info.PID = _GetDevInfo(dir, "idProduct");
    info.VID = _GetDevInfo(dir, "idVendor");
    if (!FindByVIDPID(info.Technology, info.Name, info.VID, info.PID)) continue;
    _GenerateDevID(info.DevID, dir);
    // Unplugged between the ID reads and the number reads.
    if (info.DevID == 0) continue;
    list.push_back(info);
    printf("Linux devmoniotor GetDeviceList dir name  %s\n ", dir.c_str());
  }
}

bool ORVCDeviceEnum::_GetDevDirList(std::vector<std::string>& dirs) {
  DirPtr dir = OpenDir(m_UsbDevicesDir);
  if (!dir) return false;
  // A read error ends the listing like its end does.
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (Contains(name, "usb") || Contains(name, ":")) continue;
    if (name == "." || name == "..") continue;
    dirs.push_back(name);
  }
  return true;
}

std::string ORVCDeviceEnum::_GetDevInfo(const std::string& dir, const std::string& attr) {
  if (dir.empty()) return " ";
  // Non-blocking, or a FIFO in the tree would stall the scan for good.
  const int fd = open(Join(_DevPath(dir), attr).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  FilePtr file(fdopen(fd, "r"));
  if (!file) {
    close(fd);
    return std::string();
  }
  char word[64] = {};
  if (fscanf(file.get(), "%63s", word) != 1) return std::string();
  return word;
}

void ORVCDeviceEnum::_GenerateDevID(uint32_t& id, const std::string& dir) {
  std::stringstream digits;
  digits << _GetDevInfo(dir, "busnum") << _GetDevInfo(dir, "devnum");
  uint32_t value = 0;
  if (digits >> value) id = value;
}

bool ORVCDeviceEnum::_CheckDirAttr(const std::string& path) const {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- ORVCDeviceEnum: interface discovery ----

bool ORVCDeviceEnum::GetDeviceInterface(std::vector<_ORV_Interface_Info>& list,
                                        const _ORV_Device_Info& device) {
  std::string dir;
  if (!GetDeviceDir(dir, device.DevID)) return false;
  std::map<std::string, std::string> ports;
  _GeneratePortNameAndMiMap(ports, dir, device.Technology);
  for (const auto& [mi, port] : ports) {
    _ORV_Interface_Info info;
    if (!FindInterfaceTypeByVIDPIDMI(info.Type, device.VID, device.PID, mi)) {
      continue;
    }
    info.PortName = port;
    info.MI = mi;
    list.push_back(info);
  }
  return true;
}

bool ORVCDeviceEnum::GetDeviceDir(std::string& dir, uint32_t id) {
  std::vector<std::string> dirs;
  if (!_GetDevDirList(dirs)) return false;
  for (const std::string& name : dirs) {
    uint32_t candidate = 0;  // stays 0 when the numbers can't be read
    _GenerateDevID(candidate, name);
    if (candidate != 0 && candidate == id) {
      dir = name;
      return true;
    }
  }
  return false;
}

bool ORVCDeviceEnum::_GeneratePortNameAndMiMap(std::map<std::string, std::string>& ports,
                                               const std::string& dir,
                                               _ORV_Device_Technology tech) {
  if (dir.empty()) return false;
  DirPtr devDir = OpenDir(_DevPath(dir));
  if (!devDir) return false;
  std::vector<std::string> interfaces;
  while (const dirent* entry = readdir(devDir.get())) {
    const std::string name = entry->d_name;
    if (Contains(name, ":") && _CheckDirAttr(Join(_DevPath(dir), name))) {
      interfaces.push_back(name);
    }
  }
  devDir.reset();
  for (const std::string& name : interfaces) {
    std::string mi(1, name.back());
    _ModifyMiFormat(mi);
    std::string port;
    _GetPortName(port, Join(dir, name), tech);
    ports.emplace(mi, port);  // the first directory listed keeps its entry
  }
  return true;
}

bool ORVCDeviceEnum::_GetPortName(std::string& port, const std::string& ifPath,
                                  _ORV_Device_Technology tech) {
  port.clear();
  const std::string base = _DevPath(ifPath);
  DirPtr ifDir = OpenDir(base);
  if (!ifDir) return false;
  while (const dirent* entry = readdir(ifDir.get())) {
    const std::string name = entry->d_name;
    const bool net = Contains(name, "net");
    const bool tty = Contains(name, "tty");
    if (!net && !tty) continue;
    const std::string path = Join(base, name);
    if (!_CheckDirAttr(path)) continue;
    if (!net && tech != ORV_Technology_Nested_Port) {
      port = name;
    } else if (!_SearchPortDir(port, path)) {
      return false;
    }
  }
  return true;
}

// Takes the last subdirectory that looks like a port; false when `path`
// can't be opened.
bool ORVCDeviceEnum::_SearchPortDir(std::string& port, const std::string& path) {
  DirPtr dir = OpenDir(path);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const bool portLike = Contains(name, "tty") || Contains(name, "usb") || Contains(name, "eth");
    if (portLike && _CheckDirAttr(Join(path, name))) port = name;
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
      return 0;
    }
  }
  return kNotAttached;
}

// ---- ORVCDevMonitorImpl: interface query, cache and selection ----

int ORVCDevMonitorImpl::GetDeviceInterface(std::vector<_ORV_Interface_Info>& list, uint32_t id) {
  _ORV_Device_Info device;
  const int status = GetDevice(device, id);
  if (status != 0) return status;
  if (_InterfaceInfoInit(list, id)) return 0;
  if (!_Discover(list, device)) return kDiscoveryFailed;
  _InterfaceInfoInitCache(list, id);
  return 0;
}

int ORVCDevMonitorImpl::SelectDevice(uint32_t id) {
  m_SelectedDevID = id;
  _ORV_Device_Info device;
  if (GetDevice(device, id) != 0) return 0;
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
