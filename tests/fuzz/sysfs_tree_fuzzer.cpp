// SPDX-License-Identifier: MIT
// Fuzzes the enumerator and the monitor with sysfs trees decoded from the
// input: a sequence of steps that build or break the tree (odd names,
// missing, empty, huge and binary attributes, FIFOs, symlink loops, links to
// nowhere, files where directories belong, devices removed between calls;
// and as the kernel and udev make them: interfaces before their drivers,
// network interfaces renamed, identifiers that clash, interface numbers of
// 10 and more) and steps that call the library. After every call: only
// supported models are listed, every record is well formed, interface
// records come from profiled interfaces only and name their port, and no
// descriptor is left open.
#include "sysfs_tree_fuzzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ORVCDevMonitor.h"
#include "fake_sysfs.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
  bool Done() const { return m_Pos >= m_Size; }
  uint8_t Byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  std::string Bytes(size_t n) {
    std::string s;
    while (n-- > 0 && !Done()) s += static_cast<char>(Byte());
    return s;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Pos = 0;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

// A step the tree refuses (a name too long, a parent missing) just leaves a
// different tree, which is as good for fuzzing.
void Try(long /*result*/) {}

// Non-blocking: an earlier step may have left a FIFO at `path`.
void WriteFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  Try(write(fd, content.data(), content.size()));
  close(fd);
}

const char* const kTokens[] = {"usb", ":", "net", "tty", "eth",    "1",
                               "-",   ".", "0",   "2",   "ttyUSB", "wwan"};
const char* const kAttrs[] = {"idVendor", "idProduct", "busnum", "devnum"};

// A directory entry name: common sysfs names, token soups, raw bytes, 255 bytes.
std::string Name(Input& in) {
  static const char* const kFixed[] = {"1-1", "1-2", "2-1.4", "usb1", "1-1:1.0", "1-1:1.2"};
  const uint8_t kind = in.Byte() % 9;
  std::string name;
  if (kind < 6) {
    name = kFixed[kind];
  } else if (kind == 6) {
    for (int n = in.Byte() % 6 + 1; n > 0; --n) name += kTokens[in.Byte() % 12];
  } else if (kind == 7) {
    name = in.Bytes(in.Byte());
  } else {
    name = std::string(255, static_cast<char>('a' + in.Byte() % 26));
  }
  for (char& c : name) {
    if (c == '/' || c == '\0') c = 'x';
  }
  if (name.empty() || name == "." || name == "..") name = "x";
  return name;
}

// Replaces `path` by a file, a directory, a FIFO or a link of some kind.
void MakeOdd(Input& in, const std::string& path, const std::string& text) {
  RemoveTree(path);
  switch (in.Byte() % 7) {
    case 0:
      WriteFile(path, text);
      break;
    case 1:  // huge: a sparse 1 MiB file behind the text
      WriteFile(path, text);
      Try(truncate(path.c_str(), 1 << 20));
      break;
    case 2:
      Try(mkfifo(path.c_str(), 0644));
      break;
    case 3:
      Try(mkdir(path.c_str(), 0755));
      break;
    case 4:  // a link to itself
      Try(symlink(path.c_str(), path.c_str()));
      break;
    case 5:
      Try(symlink("/nonexistent/orv", path.c_str()));
      break;
    default:
      break;  // missing
  }
}

std::string AttrText(Input& in) {
  switch (in.Byte() % 7) {
    case 0:
      return "2f71\n";
    case 1:
      return in.Byte() % 2 ? "0151\n" : "0207\n";
    case 2:
      return "2F71";
    case 3:
      return std::to_string(in.Byte()) + "\n";
    case 4:
      return "";
    default:
      return in.Bytes(in.Byte() % 96);  // binary, NULs included
  }
}

class Run {
 public:
  Run(const std::string& root, Input& in) : m_Root(root), m_In(in), m_Enum(root), m_Monitor(root) {}

  // Bytes below 240 decode as they always did, so the corpus keeps its
  // meaning; the top ones build the kernel's and udev's shapes.
  void Step() {
    const uint8_t byte = m_In.Byte();
    const uint8_t op = byte % 12;
    if (byte >= 240) {
      BuildKernelShape(byte % 4);
    } else if (op < 7) {
      Build(op);
    } else {
      Call(op - 7);
    }
  }

 private:
  std::string Usb() const { return m_Root + "/bus/usb/devices"; }
  std::string Slot() { return m_Root + "/devices/d" + std::to_string(m_In.Byte() % 4); }

  void Build(uint8_t op) {
    switch (op) {
      case 0: {  // a device entry linked to a slot
        const std::string slot = Slot();
        Try(mkdir(slot.c_str(), 0755));
        Try(symlink(("../../.." + slot.substr(m_Root.size())).c_str(),
                    (Usb() + "/" + Name(m_In)).c_str()));
        break;
      }
      case 1:
      case 2: {  // an attribute: mostly plausible text, sometimes anything
        const std::string slot = Slot();
        const uint8_t a = m_In.Byte();
        const std::string attr = a < 200 ? kAttrs[a % 4] : Name(m_In);
        const std::string path = slot + "/" + attr;
        if (op == 1) {
          RemoveTree(path);
          WriteFile(path, AttrText(m_In));
        } else {
          MakeOdd(m_In, path, AttrText(m_In));
        }
        break;
      }
      case 3: {  // an interface directory
        const std::string path = Slot() + "/" + Name(m_In);
        Try(mkdir(path.c_str(), 0755));
        break;
      }
      case 4: {  // something inside an interface: a port, or a trap
        const std::string iface = Slot() + "/" + Name(m_In);
        Try(mkdir(iface.c_str(), 0755));
        const std::string entry = iface + "/" + Name(m_In);
        if (m_In.Byte() % 2) {
          Try(mkdir(entry.c_str(), 0755));
          const std::string inner = entry + "/" + Name(m_In);
          if (m_In.Byte() % 2) {
            Try(mkdir(inner.c_str(), 0755));
          } else {
            MakeOdd(m_In, inner, "x");
          }
        } else {
          MakeOdd(m_In, entry, "x");
        }
        break;
      }
      case 5:  // unplugged: the slot goes, its link stays dangling
        RemoveTree(Slot());
        break;
      default:  // an odd entry among the devices
        MakeOdd(m_In, Usb() + "/" + Name(m_In), "2f71");
        break;
    }
  }

  // "<device>:1.<n>", n up to 15 so that 10 and more occur.
  std::string Iface() { return "1-1:1." + std::to_string(m_In.Byte() % 16); }

  void WriteAttrs(const std::string& slot, const char* busnum, const char* devnum) {
    WriteFile(slot + "/idVendor", "2f71\n");
    WriteFile(slot + "/idProduct", m_In.Byte() % 2 ? "0151\n" : "0207\n");
    WriteFile(slot + "/busnum", std::string(busnum) + "\n");
    WriteFile(slot + "/devnum", std::string(devnum) + "\n");
  }

  void BuildKernelShape(uint8_t op) {
    const std::string slot = Slot();
    Try(mkdir(slot.c_str(), 0755));
    switch (op) {
      case 0: {  // a modem whose interface has no driver entries yet
        WriteAttrs(slot, "1", "5");
        const std::string iface = slot + "/" + Iface();
        Try(mkdir(iface.c_str(), 0755));
        Try(symlink(("../../.." + slot.substr(m_Root.size())).c_str(), (Usb() + "/1-1").c_str()));
        break;
      }
      case 1: {  // udev renames what is under net/, or the driver adds it
        const std::string net = slot + "/" + Iface() + "/net";
        Try(mkdir(net.substr(0, net.size() - 4).c_str(), 0755));
        Try(mkdir(net.c_str(), 0755));
        const std::string from = net + "/usb0";
        const std::string to = net + "/" + Name(m_In);
        if (rename(from.c_str(), to.c_str()) != 0) Try(mkdir(from.c_str(), 0755));
        break;
      }
      case 2: {  // bus 1 device 12 here, bus 11 device 2 in another slot: both 112
        WriteAttrs(slot, "1", "12");
        const std::string other = Slot();
        Try(mkdir(other.c_str(), 0755));
        WriteFile(other + "/idVendor", AttrText(m_In));
        WriteFile(other + "/busnum", "11\n");
        WriteFile(other + "/devnum", "2\n");
        break;
      }
      default: {  // a port on an interface numbered 10 or more
        const std::string iface = slot + "/1-1:1.1" + std::to_string(m_In.Byte() % 10);
        Try(mkdir(iface.c_str(), 0755));
        const std::string port = iface + (m_In.Byte() % 2 ? "/ttyUSB3" : "/net");
        Try(mkdir(port.c_str(), 0755));
        Try(mkdir((port + "/usb1").c_str(), 0755));
        break;
      }
    }
  }

  uint32_t SomeId() {
    const uint8_t pick = m_In.Byte();
    if (pick < 128 && !m_Last.empty()) return m_Last[pick % m_Last.size()].DevID;
    return pick < 192 ? pick : m_In.Word();
  }

  _ORV_Device_Info SomeDevice() {
    _ORV_Device_Info device;
    if (!m_Last.empty() && m_In.Byte() < 128) return m_Last[m_In.Byte() % m_Last.size()];
    device.DevID = SomeId();
    device.Technology = m_In.Byte() % 2 ? ORV_Technology_LTE : ORV_Technology_Nested_Port;
    device.VID = "2f71";
    device.PID = m_In.Byte() % 2 ? "0151" : "0207";
    return device;
  }

  void Call(uint8_t op) {
    std::vector<_ORV_Device_Info> devices;
    std::vector<_ORV_Interface_Info> interfaces;
    _ORV_Device_Info one;
    const int fds = CountOpenFds();
    switch (op) {
      case 0:
        m_Enum.GetDeviceList(devices);
        break;
      case 1:
        m_Enum.GetDeviceInterface(interfaces, SomeDevice());
        break;
      case 2:
        m_Monitor.GetDeviceList(devices);
        break;
      case 3: {
        const int status = m_Monitor.GetDevice(one, SomeId());
        Check(status == ORV_Status_OK || status == ORV_Status_Not_Attached, "GetDevice status");
        if (status == ORV_Status_OK) devices.push_back(one);
        break;
      }
      default: {
        const uint8_t which = m_In.Byte() % 4;
        if (which == 0) {
          const int status = m_Monitor.GetDeviceInterface(interfaces, SomeId());
          Check(status == ORV_Status_OK || status == ORV_Status_Not_Attached ||
                    status == ORV_Status_Discovery_Failed,
                "GetDeviceInterface status");
        } else if (which == 1) {
          Check(m_Monitor.SelectDevice(SomeId()) == 0, "SelectDevice status");
        } else if (which == 2) {
          m_Monitor.Start();
        } else {
          Check(m_Monitor.Exec() == 0, "Exec status");
        }
        break;
      }
    }
    Check(CountOpenFds() == fds, "a descriptor was left open");
    for (const _ORV_Device_Info& d : devices) CheckDevice(d);
    for (const _ORV_Interface_Info& i : interfaces) CheckInterface(i);
    if (!devices.empty()) m_Last = devices;
  }

  static void CheckDevice(const _ORV_Device_Info& d) {
    Check(d.Name == "ORV LTE MODEM", "Name from the table");
    Check(d.Technology == ORV_Technology_LTE, "Technology from the table");
    Check(d.Reserved == 0, "Reserved 0");
    Check(d.DevID != 0, "a listed device has an identifier");
    Check(d.VID.size() <= 63 && d.PID.size() <= 63, "IDs of at most 63 characters");
    Check(d.VID == "2f71" || d.VID == "2F71", "a supported vendor");
    Check(d.PID == "0151" || d.PID == "0207", "a supported product");
  }

  static void CheckInterface(const _ORV_Interface_Info& i) {
    Check(i.Type == ORV_Interface_Network && i.MI == "00", "a profiled interface");
    Check(i.PortName.size() <= 255, "a port name fits a directory name");
    Check(!i.PortName.empty(), "no record with an empty port name");
  }

  std::string m_Root;
  Input& m_In;
  ORVCDeviceEnum m_Enum;
  ORVCDevMonitorImpl m_Monitor;
  std::vector<_ORV_Device_Info> m_Last;
};

const std::string& Root() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/orv-fuzz.XXXXXX";
    const char* made = mkdtemp(tmpl);
    Check(made != nullptr, "a temporary root");
    return std::string(made);
  }();
  return root;
}

void FreshTree() {
  RemoveTree(Root());
  for (const char* dir :
       {"", "/bus", "/bus/usb", "/bus/usb/devices", "/devices", "/class", "/class/net"}) {
    Try(mkdir((Root() + dir).c_str(), 0755));
  }
}

}  // namespace

// The scan prints a line per modem; fuzzing wants none of them.
void SysfsTreeFuzzerQuiet() {
  Check(freopen("/dev/null", "w", stdout) != nullptr, "a quiet stdout");
}

void SysfsTreeFuzzerCleanUp() { RemoveTree(Root()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshTree();
  Input in(data, size);
  Run run(Root(), in);
  for (int steps = 0; steps < 64 && !in.Done(); ++steps) run.Step();
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SysfsTreeFuzzerQuiet();
  atexit(SysfsTreeFuzzerCleanUp);
  return 0;
}
