// SPDX-License-Identifier: MIT
// Runs library calls with standard output sent to /dev/null.
#ifndef ORV_TOOLS_QUIETLY_H_
#define ORV_TOOLS_QUIETLY_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// The library reports each scan on standard output; keep it off ours.
template <typename F>
void Quietly(F body) {
  fflush(stdout);
  const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
  if (null >= 0) close(null);
  body();
  fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
}

#endif  // ORV_TOOLS_QUIETLY_H_
