// SPDX-License-Identifier: MIT
// Reading sysfs with the system calls a scan needs and no more, since the
// scan runs every millisecond while the launcher waits: directories with
// getdents64 into a fixed buffer, attributes with openat relative to their
// directory and one read into a fixed buffer, paths on the stack. Entries
// vanish mid-scan as devices go: what can't be read reads as empty.
// Internal to the library, not installed.
#ifndef ORVDEV_SYSFS_READ_H_
#define ORVDEV_SYSFS_READ_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "unique_fd.h"

namespace orvdev {

// The names of one directory, in the order the kernel lists them. A read
// error ends the listing as its end does.
class DirReader {
 public:
  // `at` and `path` as for openat: `path` relative to `at`, or absolute.
  // The buffer is the kernel's to fill; clearing 8 KiB a directory is waste.
  // cppcheck-suppress uninitMemberVar
  DirReader(int at, const char* path)
      : m_Fd(openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  bool Ok() const { return m_Fd.get() >= 0; }
  int Fd() const { return m_Fd.get(); }

  // The next name, "." and ".." included; null at the end.
  const char* Next();

 private:
  ::Fd m_Fd;
  alignas(dirent64) char m_Buf[8192];
  ssize_t m_Len = 0;
  ssize_t m_Pos = 0;
};

// The attribute `attr` of the directory `dir` below the directory open at
// `at`; empty when it can't be read.
std::string ReadAttr(int at, const char* dir, const char* attr);
// The identifier of the device directory `dir`: bus number then device
// number, as one decimal number; 0 when neither yields a digit (0 is no
// device's identifier).
uint32_t DevIDAt(int at, const char* dir);
bool IsDirAt(int at, const char* name);
bool Has(const char* name, const char* part);
bool IsDotOrDotDot(const char* name);
// Root hubs, interfaces, "." and ".." are not device directories.
bool IsDeviceName(const char* name);

// Calls `visit(at, name)` for each device directory of `usbDir`, in the
// kernel's order, until it returns true. False when `usbDir` can't be
// opened.
template <typename Visit>
bool ForEachDeviceDir(const std::string& usbDir, Visit visit) {
  DirReader usb(AT_FDCWD, usbDir.c_str());
  if (!usb.Ok()) return false;
  while (const char* name = usb.Next()) {
    if (IsDeviceName(name) && visit(usb.Fd(), name)) break;
  }
  return true;
}

}  // namespace orvdev

#endif  // ORVDEV_SYSFS_READ_H_
