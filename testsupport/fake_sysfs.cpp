// SPDX-License-Identifier: MIT
#include "fake_sysfs.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

const char kHostController[] = "devices/pci0000:00/0000:00:14.0";

// Creates each prefix in turn; for "/tmp/a/b" it makes "/tmp", "/tmp/a", then "/tmp/a/b" once find
// returns npos. The search starts at pos + 1, so a leading '/' gives no empty prefix. mkdir's
// errors, such as an existing directory, are ignored, so calling it again on the same path does
// nothing.
void MkdirP(const std::string& path) {
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string partial = path.substr(0, pos);
    if (!partial.empty()) mkdir(partial.c_str(), 0755);
  }
}

// Throws rather than ignoring an existing link, so a test that adds the same entry twice fails at
// that point.
void Symlink(const std::string& target, const std::string& link) {
  if (symlink(target.c_str(), link.c_str()) != 0) {
    throw std::runtime_error("symlink " + link);
  }
}

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("write " + path);
}

int RemoveEntry(const char* path, const struct stat* /*st*/, int /*type*/, struct FTW* /*ftw*/) {
  return remove(path);
}

std::string Iface(const std::string& dev, int number) {
  return dev + ":1." + std::to_string(number);
}

}  // namespace

// mkdtemp replaces the XXXXXX in place, so tmpl then holds the new directory's name.
FakeSysfs::FakeSysfs() {
  char tmpl[] = "/tmp/orv-sysfs.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  m_Root = tmpl;
  MkdirP(UsbDevicesDir());
  MkdirP(m_Root + "/class/net");
  MkdirP(m_Root + "/" + kHostController);
}

FakeSysfs::~FakeSysfs() { RemoveTree(m_Root); }

// Root hubs ("usb<bus>") sit at the host controller, devices below their hub.
std::string FakeSysfs::RealDirOf(const std::string& busnum, const std::string& name) const {
  // Bus "2" and name "2-1" give ".../usb2/2-1"; a name starting with "usb" is the hub itself, and
  // an empty busnum is placed on bus 1.
  const std::string hub = std::string(kHostController) + "/usb" + (busnum.empty() ? "1" : busnum);
  return name.rfind("usb", 0) == 0 ? hub : hub + "/" + name;
}

std::string FakeSysfs::AddDevice(const std::string& name, const std::string& vid,
                                 const std::string& pid, const std::string& busnum,
                                 const std::string& devnum) {
  const std::string rel = RealDirOf(busnum, name);
  std::string dir = m_Root + "/" + rel;
  MkdirP(dir);
  const std::pair<const char*, std::string> attrs[] = {
      {"idVendor", vid}, {"idProduct", pid}, {"busnum", busnum}, {"devnum", devnum}};
  for (const auto& [attr, value] : attrs) {
    // Values are written with a trailing newline, as sysfs attribute files end.
    if (!value.empty()) Write(dir + "/" + attr, value + "\n");
  }
  Write(dir + "/product", "Some USB device\n");
  Describe(dir, "usb_device");
  // bus/usb/devices is three levels below the root, so three "../" reach the root, where `rel`
  // starts.
  Symlink("../../../" + rel, UsbDevicesDir() + "/" + name);
  // DevDir, Unplug and the port helpers find the device through this record; with a duplicate
  // name, DevDir returns the first.
  m_Devices.emplace_back(name, dir);
  return dir;
}

std::string FakeSysfs::AddModem(const std::string& name, const std::string& busnum,
                                const std::string& devnum, const std::string& pid) {
  return AddDevice(name, "2f71", pid, busnum, devnum);
}

// What udev reads to know a device: its uevent and its subsystem link.
void FakeSysfs::Describe(const std::string& dir, const char* devtype) {
  Write(dir + "/uevent", std::string("DEVTYPE=") + devtype + "\n");
  std::string up;
  // One "../" for each '/' after the root, leading from `dir` back up to the root: ".../usb1" is
  // four levels down, so its link is "../../../../bus/usb".
  for (size_t i = m_Root.size(); i < dir.size(); ++i) up += dir[i] == '/' ? "../" : "";
  Symlink(up + "bus/usb", dir + "/subsystem");
}

void FakeSysfs::AddRootHub(const std::string& busnum) {
  AddDevice("usb" + busnum, "1d6b", "0002", busnum, "1");
}

std::string FakeSysfs::DevDir(const std::string& dev) const {
  for (const auto& [name, dir] : m_Devices) {
    if (name == dev) return dir;
  }
  throw std::runtime_error("no device " + dev);
}

std::string FakeSysfs::AddInterface(const std::string& dev, int number) {
  const std::string name = Iface(dev, number);
  std::string dir = DevDir(dev) + "/" + name;
  MkdirP(dir);
  char hex[8];
  // Two hex digits, so interface 10 writes "0a\n".
  snprintf(hex, sizeof hex, "%02x\n", number);  // as the kernel writes it
  Write(dir + "/bInterfaceNumber", hex);
  Describe(dir, "usb_interface");
  const std::string target = dir.substr(m_Root.size() + 1);
  Symlink("../../../" + target, UsbDevicesDir() + "/" + name);
  return dir;
}

void FakeSysfs::AddNetPort(const std::string& dev, int number, const std::string& netName,
                           const std::string& operstate) {
  EnsureInterface(dev, number);
  const std::string rel = Iface(dev, number) + "/net/" + netName;
  MakeDir(dev, rel);
  WriteFile(dev, rel + "/operstate", operstate);
  const std::string target = (DevDir(dev) + "/" + rel).substr(m_Root.size() + 1);
  // class/net is two levels below the root, hence two "../" before the path relative to the root.
  Symlink("../../" + target, m_Root + "/class/net/" + netName);
}

// As udev renames usb0 to enx<MAC>: the directory moves, the class link
// follows.
void FakeSysfs::RenameNetPort(const std::string& dev, int number, const std::string& from,
                              const std::string& to) {
  const std::string net = DevDir(dev) + "/" + Iface(dev, number) + "/net/";
  if (rename((net + from).c_str(), (net + to).c_str()) != 0) throw std::runtime_error("rename");
  // The old class link is unlinked without checking the result; a new link is then made for the
  // new name.
  unlink((m_Root + "/class/net/" + from).c_str());
  Symlink("../../" + (net + to).substr(m_Root.size() + 1), m_Root + "/class/net/" + to);
}

void FakeSysfs::AddTtyPort(const std::string& dev, int number, const std::string& tty) {
  EnsureInterface(dev, number);
  MakeDir(dev, Iface(dev, number) + "/" + tty + "/tty/" + tty);
}

void FakeSysfs::EnsureInterface(const std::string& dev, int number) {
  struct stat st;
  // Only a missing interface is added, so AddNetPort and AddTtyPort can be called for one
  // interface more than once without Symlink throwing.
  if (stat((DevDir(dev) + "/" + Iface(dev, number)).c_str(), &st) != 0) AddInterface(dev, number);
}

void FakeSysfs::MakeDir(const std::string& dev, const std::string& rel) {
  MkdirP(DevDir(dev) + "/" + rel);
}

void FakeSysfs::WriteFile(const std::string& dev, const std::string& rel,
                          const std::string& content) {
  Write(DevDir(dev) + "/" + rel, content);
}

void FakeSysfs::RemovePath(const std::string& dev, const std::string& rel) {
  RemoveTree(DevDir(dev) + "/" + rel);
}

void FakeSysfs::Unplug(const std::string& dev) {
  for (const std::string& entry : ListDir(UsbDevicesDir())) {
    // Matching the prefix "<dev>:" removes the device's interface links without touching a
    // different device such as "1-10" when unplugging "1-1".
    if (entry == dev || entry.rfind(dev + ":", 0) == 0) {
      unlink((UsbDevicesDir() + "/" + entry).c_str());
    }
  }
  RemoveTree(DevDir(dev));
  // Only the first record of that name is erased.
  for (auto it = m_Devices.begin(); it != m_Devices.end(); ++it) {
    if (it->first == dev) {
      m_Devices.erase(it);
      break;
    }
  }
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  // A directory that cannot be opened lists as empty; otherwise "." and ".." are included.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

int CountOpenFds() {
  // The listing holds a descriptor of its own while /proc/self/fd is read, so it and the "." and
  // ".." entries are subtracted.
  return static_cast<int>(ListDir("/proc/self/fd").size()) - 3;  // . .. and the listing's own
}

void RemoveTree(const std::string& path) {
  // FTW_DEPTH visits a directory's entries before the directory, so remove finds it empty;
  // FTW_PHYS removes symlinks themselves instead of following them. At most 16 descriptors stay
  // open during the walk.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
