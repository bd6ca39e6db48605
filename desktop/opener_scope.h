// SPDX-License-Identifier: MIT
// Lets the opener outlive the launcher's systemd service: when the service
// stops, systemd kills every process left in its control group, xdg-open and
// the browser it starts among them. And gives it a journal stream of its own.
#ifndef ORV_DESKTOP_OPENER_SCOPE_H_
#define ORV_DESKTOP_OPENER_SCOPE_H_

#include <sys/types.h>

#include <string>

// Asks the user's systemd, over the user bus, to put process `pid` in a
// transient scope of its own, and waits up to 2 s until logind's view of
// the process shows it there. Empty on success; otherwise why not, and the
// process stays where it was.
std::string MoveToOwnScope(pid_t pid);

// A stream to the journal under the identifier `name`, at priority info,
// for a program the launcher starts, so that its messages (the browser's)
// are its own and not the unit's; close-on-exec, and owned by the caller.
// -1 when the journal can't be reached.
int OpenJournalStream(const char* name);

#endif  // ORV_DESKTOP_OPENER_SCOPE_H_
