// SPDX-License-Identifier: MIT
#include "bench_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "unique_fd.h"

namespace {

// Calls `each` with every name of the directory open at `fd`.
void ForEachName(int fd, const std::function<bool(const char*)>& each) {
  // The buffer holds several dirent64 records per getdents64 call, and the alignment lets the
  // casts below read each record where it lies.
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    // Zero marks the end of the directory and a negative value an error. Both end the listing, so
    // a read that fails looks like an empty directory.
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + off);
      off += entry->d_reclen;
      // A false return stops the whole listing, not just this buffer, and the descriptor's offset
      // stays where the last read left it.
      if (!each(entry->d_name)) return;
    }
  }
}

// Keeps device entries only. It skips dot entries, names containing "usb", and names with a colon,
// which FloorDiscover reads as interface directories.
bool IsDeviceEntry(const char* name) {
  return name[0] != '.' && strchr(name, ':') == nullptr && strstr(name, "usb") == nullptr;
}

// The first word of <dir>/<name>/<attr>, in `out` (16 bytes).
bool ReadAttr(int dir, const char* name, const char* attr, char* out) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", name, attr);
  const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // At most 15 bytes are read, so the terminator always fits in the 16-byte buffer; a longer value
  // is cut short.
  const ssize_t n = read(fd, out, 15);
  close(fd);
  if (n <= 0) return false;
  out[n] = '\0';
  out[strcspn(out, " \t\n")] = '\0';
  return true;
}

unsigned IdOf(int dir, const char* name) {
  char bus[16] = "";
  char dev[16] = "";
  ReadAttr(dir, name, "busnum", bus);
  ReadAttr(dir, name, "devnum", dev);
  // The two values are joined as text and read as decimal: bus "2" and device "12" give "212", so
  // 212. A failed read leaves its buffer empty and adds no digits.
  return static_cast<unsigned>(strtoul((std::string(bus) + dev).c_str(), nullptr, 10));
}

bool IsDirAt(int dir, const char* name) {
  struct stat st;
  return fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int OpenDirAt(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void SearchPorts(int at, const char* name) {
  const int sub = OpenDirAt(at, name);
  if (sub < 0) return;
  ForEachName(sub, [sub](const char* port) {
    if (strstr(port, "tty") != nullptr || strstr(port, "usb") != nullptr ||
        strstr(port, "eth") != nullptr) {
      IsDirAt(sub, port);
    }
    return true;
  });
  close(sub);
}

// An interface directory: the port-like entries, searched one level down.
void ReadInterface(int dev, const char* name) {
  const int iface = OpenDirAt(dev, name);
  if (iface < 0) return;
  ForEachName(iface, [iface](const char* entry) {
    const bool net = strstr(entry, "net") != nullptr;
    if (!net && strstr(entry, "tty") == nullptr) return true;
    // A tty entry is only looked at; a net entry is searched.
    if (IsDirAt(iface, entry) && net) SearchPorts(iface, entry);
    return true;
  });
  close(iface);
}

void FloorDiscover(int usb, unsigned id) {
  // One descriptor serves all ten attempts, and a finished listing leaves its offset at the end,
  // so it is rewound before each attempt.
  lseek(usb, 0, SEEK_SET);
  ForEachName(usb, [usb, id](const char* name) {
    if (!IsDeviceEntry(name) || IdOf(usb, name) != id) return true;
    const int dev = OpenDirAt(usb, name);
    // Returning false ends the search both when the matching device can't be opened and, below,
    // once its directories have been read, so at most one device is visited.
    if (dev < 0) return false;
    ForEachName(dev, [dev](const char* entry) {
      if (strchr(entry, ':') != nullptr && IsDirAt(dev, entry)) ReadInterface(dev, entry);
      return true;
    });
    close(dev);
    return false;
  });
}

// The entry's idProduct and idVendor, then the model check.
bool IsModemAt(int usb, const char* name) {
  char vid[16];
  char pid[16];
  // The && chain stops at the first failure, so a non-device entry costs no opens and a missing
  // idProduct skips idVendor.
  return IsDeviceEntry(name) && ReadAttr(usb, name, "idProduct", pid) &&
         ReadAttr(usb, name, "idVendor", vid) && IsModem(vid, pid);
}

// Setup, not measured.
unsigned ModemId(const char* usbDir) {
  const Fd usb(OpenDirAt(AT_FDCWD, usbDir));
  if (usb.get() < 0) return 0;
  unsigned id = 0;
  ForEachName(usb.get(), [&usb, &id](const char* name) {
    if (IsModemAt(usb.get(), name)) id = IdOf(usb.get(), name);
    // The listing continues only while id is still 0, so it stops at the first modem; 0 is also
    // the result when none is found.
    return id == 0;
  });
  return id;
}

}  // namespace

bool IsModem(const char* vid, const char* pid) {
  return strcasecmp(vid, "2f71") == 0 && (strcmp(pid, "0151") == 0 || strcmp(pid, "0207") == 0);
}

int FloorScan(const char* usbDir) {
  const int usb = OpenDirAt(AT_FDCWD, usbDir);
  if (usb < 0) return 0;
  int found = 0;
  ForEachName(usb, [usb, &found](const char* name) {
    // Unlike ModemId, this counts every modem, so the listing is always read to its end.
    found += IsModemAt(usb, name) ? 1 : 0;
    return true;
  });
  close(usb);
  return found;
}

void FloorInterfacePass(const char* usbDir, unsigned id) {
  FloorScan(usbDir);
  FloorScan(usbDir);
  const int usb = OpenDirAt(AT_FDCWD, usbDir);
  if (usb < 0) return;
  for (int attempt = 0; attempt < 10; ++attempt) FloorDiscover(usb, id);
  close(usb);
}

int FloorWait(const char* kind, int seconds, const char* root) {
  const std::string usbDir = std::string(root) + "/bus/usb/devices";
  const bool interfaces = strcmp(kind, "interface") == 0;
  // The modem's identifier is looked up once, before the timed loop. For any kind but "interface"
  // it stays 0, and each pass is a single scan.
  const unsigned id = interfaces ? ModemId(usbDir.c_str()) : 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long passes = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (interfaces) {
      FloorInterfacePass(usbDir.c_str(), id);
    } else {
      FloorScan(usbDir.c_str());
    }
    ++passes;
    usleep(1000);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User plus system time of the whole process, setup included. For example, 0.3 s user and 0.2 s
  // system over 10 s prints 5.00%.
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  fprintf(stderr, "floor %s wait: %ld passes in %d s, CPU %.2f%% of one core\n", kind, passes,
          seconds, 100.0 * cpu / seconds);
  return 0;
}
