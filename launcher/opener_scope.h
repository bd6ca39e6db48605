// SPDX-License-Identifier: MIT
// Lets the opener outlive the launcher's systemd service: when the service
// stops, systemd kills every process left in its control group, xdg-open and
// the browser it starts among them.
#ifndef ORV_LAUNCHER_OPENER_SCOPE_H_
#define ORV_LAUNCHER_OPENER_SCOPE_H_

#include <string>

// True when the process runs as a systemd service (INVOCATION_ID is set).
bool RunsUnderSystemd();

// Asks the user's systemd, over the user bus, to put the calling process in
// a transient scope of its own, and waits up to 2 s for the move. Empty on
// success; otherwise why not, and the process stays where it was.
std::string MoveToOwnScope();

#endif  // ORV_LAUNCHER_OPENER_SCOPE_H_
