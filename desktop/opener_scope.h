// SPDX-License-Identifier: MIT
// Lets the opener outlive the launcher's systemd service: when the service
// stops, systemd kills every process left in its control group, xdg-open and
// the browser it starts among them.
#ifndef ORV_DESKTOP_OPENER_SCOPE_H_
#define ORV_DESKTOP_OPENER_SCOPE_H_

#include <sys/types.h>

#include <string>

// Asks the user's systemd, over the user bus, to put process `pid` in a
// transient scope of its own, and waits up to 2 s until logind's view of
// the process shows it there. Empty on success; otherwise why not, and the
// process stays where it was.
std::string MoveToOwnScope(pid_t pid);

#endif  // ORV_DESKTOP_OPENER_SCOPE_H_
