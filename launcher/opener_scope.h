// SPDX-License-Identifier: MIT
// Lets the opener outlive the launcher's systemd service: when the service
// ends, systemd kills every process left in its control group, xdg-open and
// the browser it starts among them.
#ifndef ORV_LAUNCHER_OPENER_SCOPE_H_
#define ORV_LAUNCHER_OPENER_SCOPE_H_

#include <sys/types.h>

#include <string>

// Asks the systemd manager listening on `managerSocket` (D-Bus, without a
// bus) to put process `pid` in a transient scope of its own. True when it
// took the request; the move itself follows a moment later.
bool RequestScope(const std::string& managerSocket, pid_t pid);

// Run by a systemd user service (INVOCATION_ID and XDG_RUNTIME_DIR set),
// moves the calling process into a scope of its own through the user
// manager's private socket, and waits up to 2 s for the move. False when
// there was nothing to do or it did not happen; the process then stays
// where it was.
bool MoveToOwnScope();

#endif  // ORV_LAUNCHER_OPENER_SCOPE_H_
