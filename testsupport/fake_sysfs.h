// SPDX-License-Identifier: MIT
// A temporary sysfs tree laid out as the kernel lays it out: USB devices
// live under devices/..., bus/usb/devices holds symlinks to them and to
// their interfaces, class/net/<if> links to the interface's net/<if>.
#ifndef ORV_TESTS_FAKE_SYSFS_H_
#define ORV_TESTS_FAKE_SYSFS_H_

#include <string>
#include <vector>

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const std::string& root() const { return m_Root; }

  // Adds a device "name" (such as "1-1") with the given attributes; an empty
  // value leaves that attribute file out. Returns its real directory.
  std::string AddDevice(const std::string& name, const std::string& vid, const std::string& pid,
                        const std::string& busnum, const std::string& devnum);
  // A supported modem, 2f71:<pid>, as the kernel writes the IDs.
  std::string AddModem(const std::string& name, const std::string& busnum,
                       const std::string& devnum, const std::string& pid = "0151");
  void AddRootHub(const std::string& busnum);
  // Adds the interface directory "<dev>:1.<number>" and its bus symlink.
  std::string AddInterface(const std::string& dev, int number);
  // <dev>:1.<number>/net/<netName> with its operstate and class/net link;
  // the interface is added first when it is missing, as are the tty's.
  void AddNetPort(const std::string& dev, int number, const std::string& netName,
                  const std::string& operstate = "up\n");
  // Renames <dev>:1.<number>/net/<from> to <to>, class/net link included.
  void RenameNetPort(const std::string& dev, int number, const std::string& from,
                     const std::string& to);
  // <dev>:1.<number>/<tty>/tty/<tty>, as usb-serial ports appear.
  void AddTtyPort(const std::string& dev, int number, const std::string& tty);

  // Paths relative to the real device directory of `dev`.
  void MakeDir(const std::string& dev, const std::string& rel);
  void WriteFile(const std::string& dev, const std::string& rel, const std::string& content);
  void RemovePath(const std::string& dev, const std::string& rel);
  // Removes the device, its interfaces and their links.
  void Unplug(const std::string& dev);

  std::string DevDir(const std::string& dev) const;
  std::string UsbDevicesDir() const { return m_Root + "/bus/usb/devices"; }

 private:
  std::string RealDirOf(const std::string& busnum, const std::string& name) const;
  void Describe(const std::string& dir, const char* devtype);
  void EnsureInterface(const std::string& dev, int number);
  std::vector<std::pair<std::string, std::string>> m_Devices;  // name, dir
  std::string m_Root;
};

// Names in a directory, in the order readdir gives them.
std::vector<std::string> ListDir(const std::string& path);
// Open descriptors of this process.
int CountOpenFds();
void RemoveTree(const std::string& path);

#endif  // ORV_TESTS_FAKE_SYSFS_H_
