// SPDX-License-Identifier: MIT
// A descriptor, or a C library's object, released when its holder goes, on
// every path. Internal: shared by the library and the programs, not
// installed.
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

// The deleter of a std::unique_ptr that calls Release, as a type of its
// own: decltype(&fclose) would carry fclose's attributes into a template
// argument, which GCC 14 ignores with a warning.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

#endif  // ORVDEV_UNIQUE_FD_H_
