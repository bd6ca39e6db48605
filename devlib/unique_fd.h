// SPDX-License-Identifier: MIT
// A descriptor closed when its holder goes, on every path. Internal: shared
// by the library and the launcher, not installed.
#ifndef ORVDEV_UNIQUE_FD_H_
#define ORVDEV_UNIQUE_FD_H_

#include <unistd.h>

class Fd {
 public:
  explicit Fd(int fd) : m_Fd(fd) {}
  ~Fd() {
    if (m_Fd >= 0) close(m_Fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_Fd; }

 private:
  int m_Fd;
};

#endif  // ORVDEV_UNIQUE_FD_H_
