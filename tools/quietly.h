// SPDX-License-Identifier: MIT
// Runs library calls with standard output sent to /dev/null.
#ifndef ORV_TOOLS_QUIETLY_H_
#define ORV_TOOLS_QUIETLY_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "unique_fd.h"

// The library reports each scan on standard output; keep it off ours.
template <typename F>
void Quietly(F body) {
  fflush(stdout);
  const Fd saved(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  const Fd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (saved.get() >= 0 && null.get() >= 0) dup2(null.get(), STDOUT_FILENO);
  body();
  fflush(stdout);
  if (saved.get() >= 0) dup2(saved.get(), STDOUT_FILENO);
}

#endif  // ORV_TOOLS_QUIETLY_H_
