// SPDX-License-Identifier: MIT
// orvdev: finds the supported USB LTE modems and their interfaces in sysfs,
// and watches them come and go.
//
// Nothing here logs, throws of its own or keeps a descriptor open between
// calls; every descriptor it opens is close-on-exec. Allocation failures of
// the standard library propagate. A monitor is for one thread at a time.
#ifndef ORVDEV_ORVCDEVMONITOR_H_
#define ORVDEV_ORVCDEVMONITOR_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum _ORV_Device_Technology : int32_t {
  ORV_Technology_Unknown = 0,
  ORV_Technology_LTE = 3,
  // Ports of this technology sit one directory deeper, under their tty entry.
  ORV_Technology_Nested_Port = 4,
};

enum _ORV_Interface_Type : int32_t {
  ORV_Interface_Unknown = 0,
  ORV_Interface_Network = 6,
};

enum _ORV_Device_Change : int32_t {
  ORV_Device_Arrival = 1001,
  ORV_Device_Removal = 1004,
  ORV_Other_Device_Removal = 1005,
};

// Status codes of the monitor's queries.
constexpr int ORV_Status_OK = 0;
constexpr int ORV_Status_Not_Attached = 18;      // no attached supported device has the identifier
constexpr int ORV_Status_Discovery_Failed = -1;  // ten interface discoveries found nothing

// One attached supported modem, or one row of the model table.
struct _ORV_Device_Info {
  // Bus number and device number written one after the other, read as a
  // decimal number (bus 2, device 12 gives 212). Never 0 in a scan result.
  uint32_t DevID = 0;
  _ORV_Device_Technology Technology = ORV_Technology_Unknown;
  uint32_t Reserved = 0;
  std::string Name;
  std::string VID;  // as sysfs holds it (lower-case hex)
  std::string PID;
};

// One profiled interface of a modem.
struct _ORV_Interface_Info {
  _ORV_Interface_Type Type = ORV_Interface_Unknown;
  std::string PortName;  // tty or network interface name; never empty in a report
  std::string MI;        // the interface number, at least two digits ("00", "10")
};

// Receives change codes from ORVCDevMonitorImpl::Exec, on the thread that
// runs it. The monitor does not own the listener.
class ORVCDevMonitorNotify {
 public:
  virtual ~ORVCDevMonitorNotify() = default;
  virtual void OnDeviceChange(_ORV_Device_Change change) = 0;
};

// Reads sysfs afresh on every call. It remembers only which modems its last
// scan listed, so that a modem's line is printed once while it stays; an
// enumerator is therefore for one thread at a time.
// sysfsRoot replaces "/sys" (tests point it at a temporary tree).
class ORVCDeviceEnum {
 public:
  explicit ORVCDeviceEnum(std::string sysfsRoot = "/sys");

  // Appends one record per attached supported modem, in directory order;
  // never clears `list`. Prints a line to standard output for each modem
  // that the previous scan did not list. An unreadable device tree leaves
  // `list` as it was.
  void GetDeviceList(std::vector<_ORV_Device_Info>& list);

  // Appends the profiled interfaces of `device` whose port has a name yet
  // (a driver bound to it), in ascending MI order; never clears `list`.
  // False when the device's directory can't be found (it is gone); true
  // otherwise, also when nothing was appended.
  bool GetDeviceInterface(std::vector<_ORV_Interface_Info>& list, const _ORV_Device_Info& device);

  // The directory names under bus/usb/devices (such as "1-1") of the
  // records that the last GetDeviceList appended, in the same order: the
  // caller that wants both needs no second scan.
  const std::vector<std::string>& ListedDirs() const { return m_Listed; }

  // Sets `dir` to the directory name under bus/usb/devices (such as "1-1")
  // of the first attached device with the identifier, vendor ID and product
  // ID of `device` (IDs in any case); false, and `dir` untouched, when there
  // is none.
  bool GetDeviceDir(std::string& dir, const _ORV_Device_Info& device);

  // True when the network interface `name` exists now (class/net/<name>).
  bool NetInterfaceExists(const std::string& name) const;

 protected:
  bool _GetDevDirList(std::vector<std::string>& dirs);
  std::string _GetDevInfo(const std::string& dir, const std::string& attr);
  void _GenerateDevID(uint32_t& id, const std::string& dir);
  bool _CheckDirAttr(const std::string& path) const;
  bool _GeneratePortNameAndMiMap(std::map<std::string, std::string>& ports, const std::string& dir,
                                 _ORV_Device_Technology tech);
  bool _GetPortName(std::string& port, const std::string& ifPath, _ORV_Device_Technology tech);
  void _ModifyMiFormat(std::string& mi) const;

 private:
  std::string _DevPath(const std::string& rel) const;
  bool _SearchPortDir(std::string& port, int at, const char* name, bool anyName);
  bool _WasListed(const char* dir) const;

  std::string m_UsbDevicesDir;
  std::string m_NetClassDir;
  std::vector<std::string> m_Listed;  // directories of the last scan's modems
};

// Device queries, an interface cache per device, a selected device, and
// change detection, with the status codes ORV_Status_*.
class ORVCDevMonitorImpl {
 public:
  struct InterfaceInfoBuffer {
    uint32_t DevID = 0;
    bool bValid = false;
    std::vector<_ORV_Interface_Info> InterfaceList;
  };

  explicit ORVCDevMonitorImpl(const std::string& sysfsRoot = "/sys");
  ~ORVCDevMonitorImpl();

  // Replaces the content of `list` with the supported modems attached now.
  void GetDeviceList(std::vector<_ORV_Device_Info>& list);
  // Fills `info` with the attached device `id` and returns 0, or returns 18
  // and leaves `info` alone.
  int GetDevice(_ORV_Device_Info& info, uint32_t id);
  // 0: `list` holds the device's interfaces (replaced on a cache hit,
  // appended to on a miss). 18: not attached, `list` untouched. -1: ten
  // discovery attempts found nothing; `list` keeps what they appended.
  // A cached list whose network interface no longer exists (renamed, or
  // gone) is dropped and discovered afresh.
  int GetDeviceInterface(std::vector<_ORV_Interface_Info>& list, uint32_t id);
  // Remembers `id` as the selection (0 clears it) and caches its interfaces
  // when it is attached. Always 0.
  int SelectDevice(uint32_t id);

  // `notify` may be null; it must outlive the passes that may call it.
  void RegNotifyClass(ORVCDevMonitorNotify* notify);
  // Takes the list that the first pass compares with; notifies nothing.
  void Start();
  void Stop();
  // One comparison pass; calls the listener at most once. Always 0.
  int Exec();

 protected:
  void _PreCallback(const std::vector<_ORV_Device_Info>& now);
  void _MonitorCallback(_ORV_Device_Change change);
  bool _IsSelectedDeviceOn(const std::vector<_ORV_Device_Info>& list, uint32_t id);
  std::string _SwitchIntToString(int32_t value);
  void _InterfaceInfoInitCache(const std::vector<_ORV_Interface_Info>& list, uint32_t id);
  bool _InterfaceInfoInit(std::vector<_ORV_Interface_Info>& list, uint32_t id) const;
  bool _InterfaceInfoRemoveIteamById(uint32_t id);
  uint32_t _InterfaceInfoGetRemoveId(const std::vector<_ORV_Device_Info>& now,
                                     const std::vector<_ORV_Device_Info>& before) const;

  std::vector<_ORV_Device_Info> m_DeviceList;
  uint32_t m_SelectedDevID;
  ORVCDeviceEnum m_DeviceEnum;
  ORVCDevMonitorNotify* m_pNotify;
  bool m_bRunning;
  std::vector<InterfaceInfoBuffer> m_InterfaceInfoCache;

 private:
  bool _Discover(std::vector<_ORV_Interface_Info>& list, const _ORV_Device_Info& device);
  void _DropVanishedEntry(uint32_t id);
  void _RefreshDeviceList();
};

#endif  // ORVDEV_ORVCDEVMONITOR_H_
