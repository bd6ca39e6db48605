// SPDX-License-Identifier: MIT
// What one pass of the launcher's waits costs, beside two references on the
// same kernel-like trees (root hubs, symlinked device and interface
// entries, one supported modem among N devices):
//   - the floor: one directory read, then openat/read/close of idProduct and
//     idVendor for each device entry, relative to the directory;
//   - libudev: subsystem "usb", devtype "usb_device", idVendor and
//     idProduct through udev_device_get_sysattr_value. libudev reads /sys
//     only, so these run in a private mount namespace with the tree bound
//     over /sys (root), and are skipped otherwise; left out of a build
//     without libudev.
// Other modes, for bench/report.sh and bench/wait_cpu.sh:
//   orv_bench --one-pass {ours|floor} N     one pass between two markers
//   orv_bench --floor-wait {modem|interface} SECONDS ROOT
#include <benchmark/benchmark.h>
#include <fcntl.h>
#ifdef ORV_BENCH_LIBUDEV
#include <libudev.h>
#endif
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "bench_floor.h"
#include "fake_sysfs.h"

namespace {

// N USB devices in all, the modem 1-1 (bus 1, device 2) among them, each
// with one interface, behind four root hubs.
FakeSysfs& Tree(int devices) {
  static std::map<int, std::unique_ptr<FakeSysfs>> trees;
  std::unique_ptr<FakeSysfs>& tree = trees[devices];
  if (tree) return *tree;
  tree = std::make_unique<FakeSysfs>();
  for (const char* bus : {"1", "2", "3", "4"}) tree->AddRootHub(bus);
  tree->AddModem("1-1", "1", "2");
  tree->AddNetPort("1-1", 0, "usb0");
  for (int i = 0; i < devices - 1; ++i) {
    const std::string bus = std::to_string(2 + i / 120);
    const std::string name =
        bus + "-" + std::to_string(1 + (i % 120) / 10) + "." + std::to_string(1 + i % 10);
    tree->AddDevice(name, "046d", "c31c", bus, std::to_string(2 + i % 120));
    tree->AddInterface(name, 0);
  }
  return *tree;
}

// A modem with interfaces 0 to 3, for the interface query.
FakeSysfs& ModemTree() {
  static FakeSysfs tree;
  static bool made = false;
  if (!made) {
    tree.AddRootHub("1");
    tree.AddModem("1-1", "1", "2");
    tree.AddNetPort("1-1", 0, "usb0");
    tree.AddTtyPort("1-1", 1, "ttyUSB0");
    tree.AddTtyPort("1-1", 2, "ttyUSB1");
    tree.AddTtyPort("1-1", 3, "ttyUSB2");
    made = true;
  }
  return tree;
}

// The scan prints a line per modem through printf; the report goes through
// std::cout, which stays bound to the original stream.
void Quiet() {
  if (FILE* null = fopen("/dev/null", "we")) stdout = null;
}

void Expect(benchmark::State& state, size_t found) {
  if (found != 1) state.SkipWithError("the pass did not find exactly the one modem");
}

void BM_Ours_Enum(benchmark::State& state) {
  ORVCDeviceEnum enumerator(Tree(static_cast<int>(state.range(0))).root());
  std::vector<_ORV_Device_Info> list;
  for (auto _ : state) {
    list.clear();
    enumerator.GetDeviceList(list);
  }
  Expect(state, list.size());
}

void BM_Ours_Monitor(benchmark::State& state) {
  ORVCDevMonitorImpl monitor(Tree(static_cast<int>(state.range(0))).root());
  std::vector<_ORV_Device_Info> list;
  for (auto _ : state) monitor.GetDeviceList(list);
  Expect(state, list.size());
}

void BM_Floor(benchmark::State& state) {
  const std::string dir = Tree(static_cast<int>(state.range(0))).UsbDevicesDir();
  int found = 0;
  for (auto _ : state) found = FloorScan(dir.c_str());
  Expect(state, static_cast<size_t>(found));
}

bool g_PrivateMounts = false;

// Binds the tree over /sys for as long as it lives.
class SysBound {
 public:
  explicit SysBound(const std::string& root)
      : m_Ok(mount(root.c_str(), "/sys", nullptr, MS_BIND, nullptr) == 0) {}
  ~SysBound() {
    if (m_Ok) umount2("/sys", MNT_DETACH);
  }
  SysBound(const SysBound&) = delete;
  SysBound& operator=(const SysBound&) = delete;
  bool Ok() const { return m_Ok; }

 private:
  bool m_Ok;
};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1, 10, 30, 100, 1000}) b->Arg(n);
}

#ifdef ORV_BENCH_LIBUDEV
int UdevScan(udev* context) {
  udev_enumerate* e = udev_enumerate_new(context);
  udev_enumerate_add_match_subsystem(e, "usb");
  udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
  udev_enumerate_scan_devices(e);
  int found = 0;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
    udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
    if (device == nullptr) continue;
    const char* vid = udev_device_get_sysattr_value(device, "idVendor");
    const char* pid = udev_device_get_sysattr_value(device, "idProduct");
    found += vid != nullptr && pid != nullptr && IsModem(vid, pid);
    udev_device_unref(device);
  }
  udev_enumerate_unref(e);
  return found;
}

void BM_Libudev(benchmark::State& state) {
  if (!g_PrivateMounts) {
    state.SkipWithError("libudev reads /sys only: needs root for a private mount namespace");
    return;
  }
  SysBound bound(Tree(static_cast<int>(state.range(0))).root());
  if (!bound.Ok()) {
    state.SkipWithError("cannot bind the tree over /sys");
    return;
  }
  udev* context = udev_new();
  int found = 0;
  for (auto _ : state) found = UdevScan(context);
  udev_unref(context);
  Expect(state, static_cast<size_t>(found));
}
BENCHMARK(BM_Libudev)->Apply(Sizes);
#endif

void BM_Ours_Interfaces(benchmark::State& state) {
  ORVCDeviceEnum enumerator(ModemTree().root());
  const _ORV_Device_Info modem{12, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2f71", "0151"};
  std::vector<_ORV_Interface_Info> list;
  for (auto _ : state) {
    list.clear();
    enumerator.GetDeviceInterface(list, modem);
  }
  if (list.size() != 1) state.SkipWithError("the modem's network interface was not found");
}

BENCHMARK(BM_Ours_Enum)->Apply(Sizes);
BENCHMARK(BM_Ours_Monitor)->Apply(Sizes);
BENCHMARK(BM_Floor)->Apply(Sizes);
BENCHMARK(BM_Ours_Interfaces);

// One pass between two getppid() markers, for strace to count.
int OnePass(const std::string& who, int devices) {
  FakeSysfs& tree = Tree(devices);
  ORVCDeviceEnum enumerator(tree.root());
  std::vector<_ORV_Device_Info> list;
  enumerator.GetDeviceList(list);  // warm: stdio and the heap set up
  list.clear();
  syscall(SYS_getppid);
  const int found = who == "ours" ? (enumerator.GetDeviceList(list), static_cast<int>(list.size()))
                                  : FloorScan(tree.UsbDevicesDir().c_str());
  syscall(SYS_getppid);
  return found == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Quiet();
  if (argc == 4 && strcmp(argv[1], "--one-pass") == 0)
    return OnePass(argv[2], static_cast<int>(strtol(argv[3], nullptr, 10)));
  if (argc == 5 && strcmp(argv[1], "--floor-wait") == 0) {
    return FloorWait(argv[2], static_cast<int>(strtol(argv[3], nullptr, 10)), argv[4]);
  }
  // systemd's device code drops anything not on sysfs (the tree is on tmpfs
  // or a disk); its own tests turn that check off the same way.
  setenv("SYSTEMD_DEVICE_VERIFY_SYSFS", "0", 1);
  g_PrivateMounts =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
