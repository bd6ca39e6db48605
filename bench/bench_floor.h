// SPDX-License-Identifier: MIT
// The floor: a pass of each wait made of the necessary system calls only.
#ifndef ORV_BENCH_BENCH_FLOOR_H_
#define ORV_BENCH_BENCH_FLOOR_H_

// True for 2f71:0151 and 2f71:0207, any case.
bool IsModem(const char* vid, const char* pid);
// One directory read of `usbDir`, then openat/read/close of idProduct and
// idVendor for each device entry. Returns the modems found.
int FloorScan(const char* usbDir);
// The interface wait's pass: two scans and ten discoveries of the modem
// `id`'s interfaces (list, find by bus and device number, read the device
// and interface directories).
void FloorInterfacePass(const char* usbDir, unsigned id);
// Runs a wait's floor passes at one a millisecond for `seconds` over the
// tree at `root` (kind "modem" or "interface"), then prints the CPU it used
// as a percentage of one core on standard error.
int FloorWait(const char* kind, int seconds, const char* root);

#endif  // ORV_BENCH_BENCH_FLOOR_H_
