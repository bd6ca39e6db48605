// SPDX-License-Identifier: MIT
#include "sysfs_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace orvdev {
namespace {

constexpr size_t kWordMax = 63;  // as a 64-byte buffer holds

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first word of the file, as fscanf's "%63s" reads it: leading blanks
// skipped, at most 63 characters, ending at the first blank; a NUL ends the
// text as it would a C string.
std::string ReadWord(int fd) {
  std::string word;
  char buf[128];
  bool done = false;
  while (!done) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    done = n <= 0;
    for (ssize_t i = 0; i < n && !done; ++i) {
      if (!IsBlank(static_cast<unsigned char>(buf[i]))) {
        word += buf[i];
        done = word.size() == kWordMax;
      } else {
        done = !word.empty();
      }
    }
  }
  word.resize(strnlen(word.c_str(), word.size()));
  return word;
}

}  // namespace

const char* DirReader::Next() {
  if (m_Pos >= m_Len) {
    m_Pos = 0;
    m_Len = Ok() ? getdents64(m_Fd.get(), m_Buf, sizeof m_Buf) : 0;
    if (m_Len <= 0) return nullptr;
  }
  const auto* entry = reinterpret_cast<const dirent64*>(m_Buf + m_Pos);
  m_Pos += entry->d_reclen;
  return entry->d_name;
}

// Non-blocking, or a FIFO in the tree would stall the scan for good.
std::string ReadAttr(int at, const char* dir, const char* attr) {
  char path[512];
  if (snprintf(path, sizeof path, "%s/%s", dir, attr) >= static_cast<int>(sizeof path)) return "";
  const ::Fd fd(openat(at, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd.get() < 0 ? std::string() : ReadWord(fd.get());
}

// busnum before devnum (as arguments they would be read in either order).
uint32_t DevIDAt(int at, const char* dir) {
  std::stringstream digits;
  digits << ReadAttr(at, dir, "busnum");
  digits << ReadAttr(at, dir, "devnum");
  uint32_t value = 0;
  if (!(digits >> value)) return 0;
  return value;
}

bool IsDirAt(int at, const char* name) {
  struct stat st;
  return fstatat(at, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool Has(const char* name, const char* part) { return strstr(name, part) != nullptr; }

bool IsDotOrDotDot(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool IsDeviceName(const char* name) {
  return !Has(name, "usb") && !Has(name, ":") && !IsDotOrDotDot(name);
}

}  // namespace orvdev
