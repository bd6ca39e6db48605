// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "ORVCDevMonitor.h"
#include "test_support.h"

namespace {

// Expected scan line, matched byte for byte against captured stdout, including the space after the
// newline; ScanLine fills its %s with a directory name.
const char kScanLine[] = "Linux devmoniotor GetDeviceList dir name  %s\n ";

// Re-exports the enumerator's protected helpers and its constructors so tests can call each step
// of the sysfs walk directly, not only through GetDeviceList and GetDeviceInterface.
class EnumPeer : public ORVCDeviceEnum {
 public:
  using ORVCDeviceEnum::_CheckDirAttr;
  using ORVCDeviceEnum::_GenerateDevID;
  using ORVCDeviceEnum::_GeneratePortNameAndMiMap;
  using ORVCDeviceEnum::_GetDevDirList;
  using ORVCDeviceEnum::_GetDevInfo;
  using ORVCDeviceEnum::_GetPortName;
  using ORVCDeviceEnum::_ModifyMiFormat;
  using ORVCDeviceEnum::ORVCDeviceEnum;
};

// Re-exports the monitor's protected helpers and state (stored device list, interface cache,
// selection, listener, running flag) so tests can check the effect of each public call on them.
class MonitorPeer : public ORVCDevMonitorImpl {
 public:
  using ORVCDevMonitorImpl::_InterfaceInfoGetRemoveId;
  using ORVCDevMonitorImpl::_InterfaceInfoInit;
  using ORVCDevMonitorImpl::_InterfaceInfoInitCache;
  using ORVCDevMonitorImpl::_InterfaceInfoRemoveIteamById;
  using ORVCDevMonitorImpl::_IsSelectedDeviceOn;
  using ORVCDevMonitorImpl::_MonitorCallback;
  using ORVCDevMonitorImpl::_SwitchIntToString;
  using ORVCDevMonitorImpl::m_bRunning;
  using ORVCDevMonitorImpl::m_DeviceList;
  using ORVCDevMonitorImpl::m_InterfaceInfoCache;
  using ORVCDevMonitorImpl::m_pNotify;
  using ORVCDevMonitorImpl::m_SelectedDevID;
  using ORVCDevMonitorImpl::ORVCDevMonitorImpl;

  // Cache entry IDs in stored order; several tests compare this whole vector, so they check both
  // which entries remain and their order.
  std::vector<uint32_t> CachedIds() const {
    std::vector<uint32_t> ids;
    for (const auto& entry : m_InterfaceInfoCache) ids.push_back(entry.DevID);
    return ids;
  }
};

// Listener that keeps every change code it gets, in order; ChangeDetection drains it after each
// pass through Codes().
class Recorder : public ORVCDevMonitorNotify {
 public:
  void OnDeviceChange(_ORV_Device_Change change) override { codes.push_back(change); }
  std::vector<_ORV_Device_Change> codes;
};

// Builds the line the enumerator prints for one directory; 256 bytes holds the fixed text plus any
// directory name used here, and snprintf truncates rather than overflows if one were longer.
std::string ScanLine(const std::string& dir) {
  char line[256];
  snprintf(line, sizeof line, kScanLine, dir.c_str());
  return line;
}

// PIDs in list order, so one vector comparison checks both which modems were listed and the order
// of the directory scan.
std::vector<std::string> Pids(const std::vector<_ORV_Device_Info>& list) {
  std::vector<std::string> pids;
  pids.reserve(list.size());
  for (const auto& d : list) pids.push_back(d.PID);
  return pids;
}

// Record with only DevID set, for tests where only identifiers matter, such as the removal and
// selection helpers.
_ORV_Device_Info Device(uint32_t id) {
  _ORV_Device_Info info;
  info.DevID = id;
  return info;
}

// Network interface record with MI "00"; tests put these in vectors first to prove that the call
// under test appends to, replaces or leaves alone what the caller passed.
_ORV_Interface_Info Port(const std::string& name) {
  return _ORV_Interface_Info{ORV_Interface_Network, name, "00"};
}

// Every test here works on a private fake sysfs tree; the base class is named for checking file
// descriptor leaks.
class SysfsTest : public FdLeakCheck {
 protected:
  // Declared before enumerator and monitor, so it is built first and its root() exists when their
  // initialisers read it.
  FakeSysfs sys;
  // The monitor's interface query and selection, their scan lines captured.
  int Query(std::vector<_ORV_Interface_Info>& list, uint32_t id) {
    // Status starts at 0 and is written inside the lambda, because CaptureStdout takes the
    // callable and the test still needs its result.
    int status = 0;
    CaptureStdout([&] { status = monitor.GetDeviceInterface(list, id); });
    return status;
  }
  // SelectDevice is expected to return 0 whatever the ID; SelectionIsStoredWhateverIsAttached
  // relies on that for IDs 42 and 0.
  void Select(uint32_t id) {
    CaptureStdout([&] { EXPECT_EQ(0, monitor.SelectDevice(id)); });
  }
  // Neither reads the tree before it is called.
  EnumPeer enumerator{sys.root()};
  // Both take the fake root as their base, so nothing outside the test tree is read.
  MonitorPeer monitor{sys.root()};
};

// ---- device scan ----

using DeviceScan = SysfsTest;

// Two root hubs, an 8087 device, a supported modem and a device with a supported PID but another
// VID; only the modem is listed.
TEST_F(DeviceScan, ListsOnlySupportedModemsAmongHubsAndOtherDevices) {
  sys.AddRootHub("1");
  sys.AddRootHub("2");
  sys.AddDevice("1-2", "8087", "0024", "1", "2");
  sys.AddModem("1-1", "1", "5");
  sys.AddNetPort("1-1", 0, "usb0");
  // Shows the VID is checked as well as the PID: 0151 alone is not enough.
  sys.AddDevice("2-1.4", "1d6b", "0151", "2", "3");  // a table PID, other vendor

  std::vector<_ORV_Device_Info> list;
  // GetDeviceList prints its scan line to stdout; capturing it lets the test assert the exact text
  // and keeps test output clean.
  const std::string out = CaptureStdout([&] { enumerator.GetDeviceList(list); });

  ASSERT_EQ(1u, list.size());
  // The identifier joins the bus number and device number as digits: bus "1" and device "5" give
  // 15.
  EXPECT_EQ(15u, list[0].DevID);
  EXPECT_EQ(ORV_Technology_LTE, list[0].Technology);
  EXPECT_EQ(0u, list[0].Reserved);
  EXPECT_EQ("ORV LTE MODEM", list[0].Name);
  // The VID is stored as read from idVendor; TwoModemsComeInDirectoryOrderWithUpperCaseIdsKept
  // checks this with "2F71".
  EXPECT_EQ("2f71", list[0].VID);  // as read, not folded
  EXPECT_EQ("0151", list[0].PID);
  // One line per listed modem, and none for the hubs or other devices.
  EXPECT_EQ("Linux devmoniotor GetDeviceList dir name  1-1\n ", out);
}

// With no supported modem, the list stays empty and nothing is printed.
TEST_F(DeviceScan, NothingAttachedMeansNothingAppendedOrPrinted) {
  sys.AddRootHub("1");
  sys.AddDevice("1-2", "8087", "0024", "1", "2");
  std::vector<_ORV_Device_Info> list;
  EXPECT_EQ("", CaptureStdout([&] { enumerator.GetDeviceList(list); }));
  EXPECT_TRUE(list.empty());
}

// GetDeviceList appends: the caller's earlier record stays at index 0 and the new modem follows
// it.
TEST_F(DeviceScan, AppendsAfterWhatTheVectorHeld) {
  sys.AddModem("1-1", "1", "5");
  std::vector<_ORV_Device_Info> list{Device(7)};
  CaptureStdout([&] { enumerator.GetDeviceList(list); });
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(7u, list[0].DevID);
  EXPECT_EQ(15u, list[1].DevID);
}

// Upper-case "2F71" is still accepted, so the VID check ignores case; bus "3" and device "9" give
// ID 39.
TEST_F(DeviceScan, TwoModemsComeInDirectoryOrderWithUpperCaseIdsKept) {
  sys.AddModem("1-1", "1", "5");
  sys.AddDevice("3-2", "2F71", "0207", "3", "9");
  std::vector<_ORV_Device_Info> list;
  const std::string out = CaptureStdout([&] { enumerator.GetDeviceList(list); });

  std::vector<std::string> expectedOrder;
  std::string expectedOut;
  // Directory order depends on the file system, so the expected order and output are built from
  // the same listing the enumerator sees, not hard-coded.
  for (const std::string& name : ListDir(sys.UsbDevicesDir())) {
    if (name == "1-1" || name == "3-2") {
      expectedOrder.push_back(name == "1-1" ? "0151" : "0207");
      expectedOut += ScanLine(name);
    }
  }
  EXPECT_EQ(expectedOrder, Pids(list));
  EXPECT_EQ(expectedOut, out);
  for (const auto& d : list) {
    if (d.PID == "0207") {
      EXPECT_EQ("2F71", d.VID);
      EXPECT_EQ(39u, d.DevID);
    }
  }
}

// ID files are planted on the bus-level root hub entry and inside an interface directory; neither
// may be listed as a device.
TEST_F(DeviceScan, EntriesOfInterfacesAndRootHubsAreNeverRead) {
  // Both carry supported IDs; only a device entry may be listed.
  sys.AddRootHub("1");
  sys.AddModem("1-1", "1", "5");
  sys.WriteFile("1-1", "../idVendor", "2f71\n");
  sys.WriteFile("1-1", "../idProduct", "0151\n");
  const std::string ifDir = sys.AddInterface("1-1", 0);
  sys.WriteFile("1-1", "1-1:1.0/idVendor", "2f71\n");
  sys.WriteFile("1-1", "1-1:1.0/idProduct", "0207\n");
  sys.WriteFile("1-1", "1-1:1.0/busnum", "9\n");
  sys.WriteFile("1-1", "1-1:1.0/devnum", "9\n");

  // _GetDevDirList appends after "kept"; only the appended part is sorted, because its order
  // follows the directory listing.
  std::vector<std::string> dirs{"kept"};
  ASSERT_TRUE(enumerator._GetDevDirList(dirs));
  std::sort(dirs.begin() + 1, dirs.end());
  EXPECT_EQ((std::vector<std::string>{"kept", "1-1"}), dirs);

  std::vector<_ORV_Device_Info> list;
  CaptureStdout([&] { enumerator.GetDeviceList(list); });
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("0151", list[0].PID);
}

// Under a root that does not exist, _GetDevDirList returns false and adds nothing, and
// GetDeviceList prints nothing and leaves the caller's record alone.
TEST_F(DeviceScan, MissingTreeLeavesTheVectorAlone) {
  EnumPeer nowhere(sys.root() + "/nowhere");
  std::vector<std::string> dirs{"a"};
  EXPECT_FALSE(nowhere._GetDevDirList(dirs));
  EXPECT_EQ(1u, dirs.size());
  std::vector<_ORV_Device_Info> list{Device(3)};
  EXPECT_EQ("", CaptureStdout([&] { nowhere.GetDeviceList(list); }));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(3u, list[0].DevID);
}

// An empty idVendor or idProduct fails the check, both when the device is built that way and when
// the file is emptied afterwards.
TEST_F(DeviceScan, DeviceWithUnreadableIdsIsLeftOut) {
  sys.AddDevice("1-1", "", "0151", "1", "5");
  sys.AddDevice("1-2", "2f71", "", "1", "6");
  sys.AddDevice("1-3", "2f71", "0151", "1", "7");
  sys.WriteFile("1-3", "idVendor", "");
  std::vector<_ORV_Device_Info> list;
  CaptureStdout([&] { enumerator.GetDeviceList(list); });
  EXPECT_TRUE(list.empty());
}

// Both numbers empty means no identifier, so the device is dropped; an empty device number with
// bus "2" still gives ID 2.
TEST_F(DeviceScan, ModemGoneBeforeItsNumbersWereReadIsLeftOut) {
  sys.AddModem("1-1", "", "");
  sys.AddModem("1-2", "2", "");  // only the bus number: it alone is the ID
  std::vector<_ORV_Device_Info> list;
  const std::string out = CaptureStdout([&] { enumerator.GetDeviceList(list); });
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(2u, list[0].DevID);
  EXPECT_EQ(ScanLine("1-2"), out);
}

// A wait scans a thousand times a second: one line per modem, not per scan.
TEST_F(DeviceScan, ModemLineOnlyWhenThePreviousScanDidNotListIt) {
  // The enumerator remembers what its last scan listed and prints a line only for modems new since
  // then; entries in list keep growing because each scan appends.
  sys.AddModem("1-1", "1", "5");
  std::vector<_ORV_Device_Info> list;
  auto scan = [&] { return CaptureStdout([&] { enumerator.GetDeviceList(list); }); };
  EXPECT_EQ(ScanLine("1-1"), scan());
  EXPECT_EQ("", scan());
  sys.AddModem("1-2", "1", "6");
  EXPECT_EQ(ScanLine("1-2"), scan());
  sys.Unplug("1-1");
  EXPECT_EQ("", scan());
  sys.AddModem("1-1", "1", "7");  // replugged: new to the scan before
  EXPECT_EQ(ScanLine("1-1"), scan());
  // 1 + 1 + 2 + 1 + 2 records from the five scans: the line is suppressed, the record is not.
  EXPECT_EQ(7u, list.size());  // every scan still lists every modem

  // A new enumerator has no previous scan, so it prints both modems at once; find is used because
  // their order follows the directory listing.
  EnumPeer fresh(sys.root());
  const std::string out = CaptureStdout([&] { fresh.GetDeviceList(list); });
  EXPECT_NE(std::string::npos, out.find(ScanLine("1-1")));
  EXPECT_NE(std::string::npos, out.find(ScanLine("1-2")));
}

// ---- attribute reads and identifiers ----

using Attributes = SysfsTest;

// _GetDevInfo returns the first whitespace-delimited word of the attribute file, and an empty
// string when there is none or the file cannot be read.
TEST_F(Attributes, FirstWordOfTheFileOrEmpty) {
  sys.AddModem("1-1", "1", "5");
  sys.WriteFile("1-1", "two", "  first second\nthird\n");
  sys.WriteFile("1-1", "blank", "\n");
  sys.WriteFile("1-1", "empty", "");
  // 300 spaces, a tab and a newline come before the word, so leading whitespace is skipped even
  // across a line break.
  sys.WriteFile("1-1", "far", std::string(300, ' ') + "\t\nfar away\n");
  // The word ends at the NUL byte, so "cd" after it is not included.
  sys.WriteFile("1-1", "nul", std::string("ab\0cd\n", 6));
  EXPECT_EQ("2f71", enumerator._GetDevInfo("1-1", "idVendor"));
  EXPECT_EQ("first", enumerator._GetDevInfo("1-1", "two"));
  EXPECT_EQ("", enumerator._GetDevInfo("1-1", "blank"));
  EXPECT_EQ("", enumerator._GetDevInfo("1-1", "empty"));
  EXPECT_EQ("far", enumerator._GetDevInfo("1-1", "far"));
  EXPECT_EQ("ab", enumerator._GetDevInfo("1-1", "nul"));
  EXPECT_EQ("", enumerator._GetDevInfo("1-1", "missing"));
  EXPECT_EQ("", enumerator._GetDevInfo("9-9", "idVendor"));
  EXPECT_EQ(" ", enumerator._GetDevInfo("", "idVendor"));
}

// A FIFO in place of idVendor gives an empty value rather than a read that waits for a writer, and
// the device is then left out of the list.
TEST_F(Attributes, FifoReadsAsEmptyInsteadOfBlocking) {
  sys.AddModem("1-1", "1", "5");
  sys.RemovePath("1-1", "idVendor");
  ASSERT_EQ(0, mkfifo((sys.DevDir("1-1") + "/idVendor").c_str(), 0644));
  EXPECT_EQ("", enumerator._GetDevInfo("1-1", "idVendor"));
  std::vector<_ORV_Device_Info> list;
  CaptureStdout([&] { enumerator.GetDeviceList(list); });
  EXPECT_TRUE(list.empty());
}

// 5000 characters come back as 63, so the value read is bounded however large the file is.
TEST_F(Attributes, LongWordIsCutAt63Characters) {
  sys.AddModem("1-1", "1", "5");
  sys.WriteFile("1-1", "long", std::string(5000, 'x') + "\n");
  EXPECT_EQ(std::string(63, 'x'), enumerator._GetDevInfo("1-1", "long"));
}

// Worked IDs: 1 and 12 give 112, and so do 11 and 2, so identifiers can collide; an empty bus
// number leaves only the device number, 7.
TEST_F(Attributes, IdentifierIsBusThenDeviceNumber) {
  sys.AddModem("1-1", "1", "5");
  sys.AddModem("2-1", "2", "12");
  sys.AddModem("1-4", "1", "12");
  sys.AddModem("11-1", "11", "2");
  sys.AddDevice("1-7", "2f71", "0151", "", "7");
  sys.AddDevice("1-8", "2f71", "0151", "x1", "2");
  const std::map<std::string, uint32_t> expected = {
      {"1-1", 15}, {"2-1", 212}, {"1-4", 112}, {"11-1", 112}, {"1-7", 7}};
  for (const auto& [dir, id] : expected) {
    uint32_t value = 0;
    enumerator._GenerateDevID(value, dir);
    EXPECT_EQ(id, value) << dir;
  }
  // When no identifier can be formed, because the bus number has no leading digit or the directory
  // is missing, the output argument keeps its prior value of 99.
  uint32_t kept = 99;
  enumerator._GenerateDevID(kept, "1-8");  // no leading digit
  EXPECT_EQ(99u, kept);
  enumerator._GenerateDevID(kept, "gone");
  EXPECT_EQ(99u, kept);
}

// True only for a directory, and the path is followed through links; a regular file or a missing
// path gives false.
TEST_F(Attributes, DirectoryCheckFollowsLinks) {
  sys.AddModem("1-1", "1", "5");
  EXPECT_TRUE(enumerator._CheckDirAttr(sys.UsbDevicesDir() + "/1-1"));
  EXPECT_FALSE(enumerator._CheckDirAttr(sys.UsbDevicesDir() + "/1-1/busnum"));
  EXPECT_FALSE(enumerator._CheckDirAttr(sys.UsbDevicesDir() + "/none"));
}

// ---- interface discovery ----

using Interfaces = SysfsTest;

// Four interfaces, but only interface 0, the network one, becomes a record; the map lists every
// interface by two-digit MI, with an empty port where none was found.
TEST_F(Interfaces, OneRecordForTheProfiledNetworkInterface) {
  sys.AddModem("1-1", "1", "5");
  for (int i = 0; i < 4; ++i) sys.AddInterface("1-1", i);
  sys.AddNetPort("1-1", 0, "usb0");
  sys.AddTtyPort("1-1", 1, "ttyUSB0");
  sys.AddTtyPort("1-1", 2, "ttyUSB1");
  const _ORV_Device_Info modem = ModemRecord(15);
  // Shows GetDeviceInterface appends after the caller's entries.
  std::vector<_ORV_Interface_Info> list{Port("kept")};

  ASSERT_TRUE(enumerator.GetDeviceInterface(list, modem));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("kept", list[0].PortName);
  EXPECT_EQ(ORV_Interface_Network, list[1].Type);
  EXPECT_EQ("usb0", list[1].PortName);
  EXPECT_EQ("00", list[1].MI);

  std::map<std::string, std::string> ports;
  ASSERT_TRUE(enumerator._GeneratePortNameAndMiMap(ports, "1-1", ORV_Technology_LTE));
  const std::map<std::string, std::string> all = {
      {"00", "usb0"}, {"01", "ttyUSB0"}, {"02", "ttyUSB1"}, {"03", ""}};
  EXPECT_EQ(all, ports);
}

// A device with no interfaces still counts as success, with nothing appended.
TEST_F(Interfaces, DeviceWithoutInterfacesGivesTrueAndNothing) {
  sys.AddModem("1-1", "1", "5");
  const _ORV_Device_Info modem = ModemRecord(15);
  std::vector<_ORV_Interface_Info> list;
  EXPECT_TRUE(enumerator.GetDeviceInterface(list, modem));
  EXPECT_TRUE(list.empty());
}

// ID 16 matches no device, and ID 0 must not match the device whose bus and device numbers are
// both empty; both return false and append nothing.
TEST_F(Interfaces, UnknownOrUnformableIdentifierFindsNoDirectory) {
  sys.AddModem("1-1", "1", "5");
  sys.AddNetPort("1-1", 0, "usb0");
  sys.AddDevice("1-2", "2f71", "0151", "", "");  // no identifier
  sys.AddNetPort("1-2", 0, "usb1");
  for (uint32_t id : {16u, 0u}) {
    const _ORV_Device_Info modem = ModemRecord(id);
    std::vector<_ORV_Interface_Info> list;
    EXPECT_FALSE(enumerator.GetDeviceInterface(list, modem)) << id;
    EXPECT_TRUE(list.empty());
  }
  // The same call under a missing root also fails instead of throwing or crashing.
  EnumPeer nowhere(sys.root() + "/nowhere");
  std::vector<_ORV_Interface_Info> list;
  EXPECT_FALSE(nowhere.GetDeviceInterface(list, Device(15)));
}

// The kernel adds the interface first; its driver names the port later.
TEST_F(Interfaces, InterfaceIsReportedOnlyOnceItsDriverNamedThePort) {
  // The interface exists but its net directory does not yet, so the query succeeds with an empty
  // list; once the port appears, the same query reports it.
  sys.AddModem("1-1", "1", "5");
  sys.AddInterface("1-1", 0);
  std::vector<_ORV_Interface_Info> list;
  EXPECT_TRUE(enumerator.GetDeviceInterface(list, ModemRecord(15)));
  EXPECT_TRUE(list.empty());
  sys.AddNetPort("1-1", 0, "usb0");
  EXPECT_TRUE(enumerator.GetDeviceInterface(list, ModemRecord(15)));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb0", list[0].PortName);
}

// udev names USB network interfaces by MAC, the kernel WWAN ones wwan<n>.
TEST_F(Interfaces, EveryInterfaceUnderNetIsTakenWhateverItsName) {
  // For both technologies, the entry inside net/ is returned whatever its name; an empty net
  // directory gives success with an empty name.
  sys.AddModem("1-1", "1", "5");
  sys.AddNetPort("1-1", 0, "enx0c5b8f279a64");
  sys.AddNetPort("1-1", 1, "wwan0");
  sys.AddInterface("1-1", 3);
  sys.MakeDir("1-1", "1-1:1.3/net");
  std::string port;
  for (auto tech : {ORV_Technology_LTE, ORV_Technology_Nested_Port}) {
    EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.0", tech));
    EXPECT_EQ("enx0c5b8f279a64", port);
    EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.1", tech));
    EXPECT_EQ("wwan0", port);
    EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.3", tech));
    EXPECT_EQ("", port);  // "." and ".." are no interfaces
  }
}

// The link wait ends when its interface is gone (renamed, or unplugged).
TEST_F(Interfaces, NetworkInterfaceExistsWhileItsClassEntryDoes) {
  sys.AddModem("1-1", "1", "5");
  sys.AddNetPort("1-1", 0, "usb0");
  const ORVCDeviceEnum enumerator(sys.root());
  EXPECT_TRUE(enumerator.NetInterfaceExists("usb0"));
  for (const char* name : {"", ".", "..", "../net", "usb0/"}) {
    EXPECT_FALSE(enumerator.NetInterfaceExists(name)) << name;
  }
  // After a rename, the old name is gone and the new one exists, which ends the link wait.
  sys.RenameNetPort("1-1", 0, "usb0", "enx0c5b8f279a64");
  EXPECT_FALSE(enumerator.NetInterfaceExists("usb0"));
  EXPECT_TRUE(enumerator.NetInterfaceExists("enx0c5b8f279a64"));
}

// LTE takes a directory entry of the interface itself, such as ttyUSB1 or tty; Nested_Port looks
// one level deeper, so it finds tty inside ttyUSB1 and ttyACM0 inside tty.
TEST_F(Interfaces, PortNameRulesByTechnology) {
  sys.AddModem("1-1", "1", "5");
  sys.AddTtyPort("1-1", 2, "ttyUSB1");          // 1-1:1.2/ttyUSB1/tty/ttyUSB1
  sys.MakeDir("1-1", "1-1:1.2/ttyUSB1/power");  // not a port: the tty rule stays
  sys.AddInterface("1-1", 3);
  sys.MakeDir("1-1", "1-1:1.3/tty/ttyACM0");
  // Plain files named like a port or like net are skipped.
  sys.WriteFile("1-1", "1-1:1.3/ttyUSB9", "a file, not a port\n");
  sys.WriteFile("1-1", "1-1:1.3/net", "a file too\n");
  sys.AddNetPort("1-1", 4, "eth1");
  // The output is overwritten even on failure: a missing interface gives false and an empty name.
  std::string port = "stale";
  EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.2", ORV_Technology_LTE));
  EXPECT_EQ("ttyUSB1", port);
  EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.2", ORV_Technology_Nested_Port));
  EXPECT_EQ("tty", port);  // the kernel's tty class directory inside ttyUSB1
  EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.3", ORV_Technology_LTE));
  EXPECT_EQ("tty", port);
  EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.3", ORV_Technology_Nested_Port));
  EXPECT_EQ("ttyACM0", port);
  for (auto tech : {ORV_Technology_LTE, ORV_Technology_Nested_Port}) {
    EXPECT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.4", tech));
    EXPECT_EQ("eth1", port);
  }
  port = "stale";
  EXPECT_FALSE(enumerator._GetPortName(port, "1-1/1-1:1.9", ORV_Technology_LTE));
  EXPECT_EQ("", port);
}

// Interface 0 has both a ttyUSB2 directory and a net directory with two entries; the name kept is
// the last candidate met in listing order.
TEST_F(Interfaces, LastMatchInDirectoryOrderWins) {
  sys.AddModem("1-1", "1", "5");
  sys.AddNetPort("1-1", 0, "usb0");
  sys.MakeDir("1-1", "1-1:1.0/ttyUSB2");
  sys.MakeDir("1-1", "1-1:1.0/net/eth7");
  const std::string ifDir = sys.DevDir("1-1") + "/1-1:1.0";
  std::string inNet;
  // The last entry of net other than dot and dot-dot, as the enumerator would pick it inside net.
  for (const std::string& n : ListDir(ifDir + "/net")) {
    if (n != "." && n != "..") inNet = n;
  }
  std::string expected;
  for (const std::string& n : ListDir(ifDir)) {
    if (n == "net") expected = inNet;
    if (n == "ttyUSB2") expected = n;
  }
  std::string port;
  ASSERT_TRUE(enumerator._GetPortName(port, "1-1/1-1:1.0", ORV_Technology_LTE));
  EXPECT_EQ(expected, port);
}

// Interface 10 must never stand in for interface 0, whatever the order.
TEST_F(Interfaces, InterfaceNumbersKeepAllTheirDigits) {
  sys.AddModem("1-1", "1", "5");
  sys.AddTtyPort("1-1", 10, "ttyUSB2");
  sys.AddNetPort("1-1", 0, "usb0");
  sys.AddTtyPort("1-1", 12, "ttyUSB3");
  sys.AddTtyPort("1-1", 2, "ttyUSB1");
  std::map<std::string, std::string> ports{{"zz", "kept"}};
  ASSERT_TRUE(enumerator._GeneratePortNameAndMiMap(ports, "1-1", ORV_Technology_LTE));
  const std::map<std::string, std::string> expected = {
      {"00", "usb0"}, {"02", "ttyUSB1"}, {"10", "ttyUSB2"}, {"12", "ttyUSB3"}, {"zz", "kept"}};
  EXPECT_EQ(expected, ports);
  std::vector<_ORV_Interface_Info> list;
  ASSERT_TRUE(enumerator.GetDeviceInterface(list, ModemRecord(15)));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb0", list[0].PortName);
  EXPECT_EQ("00", list[0].MI);
}

// Bus 11 device 2 and bus 1 device 12 are both 112: the record's IDs tell
// the keyboard from the modem.
TEST_F(Interfaces, ClashingIdentifierFindsTheRecordsOwnDevice) {
  sys.AddDevice("11-1", "046d", "c31c", "11", "2");
  sys.AddInterface("11-1", 0);
  std::string modem;
  for (const char* name : {"1-1", "1-2", "1-3", "1-4", "1-5", "1-6", "1-7", "1-8", "1-9"}) {
    sys.AddModem(name, "1", "12");
    const std::vector<std::string> order = ListDir(sys.UsbDevicesDir());
    if (std::find(order.begin(), order.end(), "11-1") <
        std::find(order.begin(), order.end(), name)) {
      modem = name;
      break;
    }
    // The modem is unplugged before the next name is tried, so at most one modem with ID 112 is
    // left.
    sys.Unplug(name);  // listed before the keyboard: proves nothing
  }
  ASSERT_FALSE(modem.empty()) << "no modem name lists after the keyboard here";
  sys.AddNetPort(modem, 0, "usb0");
  _ORV_Device_Info record = ModemRecord(112);
  // Upper-case VID against the modem's "2f71" on disk: the directory lookup compares IDs without
  // regard to case.
  record.VID = "2F71";  // the IDs in any case
  std::string dir;
  ASSERT_TRUE(enumerator.GetDeviceDir(dir, record));
  EXPECT_EQ(modem, dir);
  std::vector<_ORV_Interface_Info> list;
  ASSERT_TRUE(enumerator.GetDeviceInterface(list, record));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb0", list[0].PortName);
  // With a PID no attached device has, the lookup fails even though a directory with ID 112
  // exists.
  record.PID = "0207";  // a model that isn't attached
  EXPECT_FALSE(enumerator.GetDeviceDir(dir, record));
}

// An empty or missing device directory returns false, and the caller's map is left with its one
// entry.
TEST_F(Interfaces, MapNeedsANameAndAReadableDirectory) {
  std::map<std::string, std::string> ports{{"00", "x"}};
  EXPECT_FALSE(enumerator._GeneratePortNameAndMiMap(ports, "", ORV_Technology_LTE));
  EXPECT_FALSE(enumerator._GeneratePortNameAndMiMap(ports, "9-9", ORV_Technology_LTE));
  EXPECT_EQ(1u, ports.size());
}

// One digit gets a leading zero; empty, two-digit and longer values are unchanged, so "003" stays
// "003".
TEST_F(Interfaces, InterfaceNumberFormat) {
  const std::pair<std::string, std::string> cases[] = {
      {"0", "00"}, {"3", "03"}, {"", ""}, {"12", "12"}, {"003", "003"}};
  for (const auto& [in, out] : cases) {
    std::string mi = in;
    enumerator._ModifyMiFormat(mi);
    EXPECT_EQ(out, mi) << in;
  }
}

// ---- monitor: device queries ----

using MonitorQueries = SysfsTest;

// The monitor's GetDeviceList clears the caller's vector before scanning, and it changes neither
// the stored device list nor the running flag.
TEST_F(MonitorQueries, DeviceListReplacesTheCallersRecords) {
  std::vector<_ORV_Device_Info> list{Device(1), Device(2)};
  // Not captured: with nothing attached, no scan line is printed.
  monitor.GetDeviceList(list);
  EXPECT_TRUE(list.empty());
  sys.AddModem("1-1", "1", "5");
  list = {Device(1)};
  CaptureStdout([&] { monitor.GetDeviceList(list); });
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(15u, list[0].DevID);
  EXPECT_TRUE(monitor.m_DeviceList.empty());
  EXPECT_FALSE(monitor.m_bRunning);
}

// On success every field, Reserved included, is overwritten from a fresh scan; on Not_Attached the
// record is left as it was.
TEST_F(MonitorQueries, GetDeviceOverwritesEveryFieldOrReports18) {
  sys.AddModem("1-1", "1", "5", "0207");
  _ORV_Device_Info info{99, ORV_Technology_Nested_Port, 7, "n", "v", "p"};
  CaptureStdout([&] { EXPECT_EQ(ORV_Status_OK, monitor.GetDevice(info, 15)); });
  EXPECT_EQ(15u, info.DevID);
  EXPECT_EQ(ORV_Technology_LTE, info.Technology);
  EXPECT_EQ(0u, info.Reserved);
  EXPECT_EQ("ORV LTE MODEM", info.Name);
  EXPECT_EQ("2f71", info.VID);
  EXPECT_EQ("0207", info.PID);

  _ORV_Device_Info untouched{3, ORV_Technology_Nested_Port, 7, "n", "v", "p"};
  CaptureStdout([&] { EXPECT_EQ(ORV_Status_Not_Attached, monitor.GetDevice(untouched, 16)); });
  EXPECT_EQ(3u, untouched.DevID);
  EXPECT_EQ("p", untouched.PID);
}

// After Start the stored list still holds ID 15, but GetDevice rescans, so the unplugged modem is
// Not_Attached and info keeps its default ID of 0.
TEST_F(MonitorQueries, GetDeviceScansAfreshNotTheStoredList) {
  sys.AddModem("1-1", "1", "5");
  CaptureStdout([&] { monitor.Start(); });
  ASSERT_EQ(1u, monitor.m_DeviceList.size());
  sys.Unplug("1-1");
  _ORV_Device_Info info;
  EXPECT_EQ(ORV_Status_Not_Attached, monitor.GetDevice(info, 15));
  EXPECT_EQ(0u, info.DevID);
}

// Both modems have ID 112; GetDevice answers with whichever the scan lists first, so the test
// compares with scan[0] rather than a fixed PID.
TEST_F(MonitorQueries, CollidingIdentifiersAnswerWithTheFirstScanned) {
  sys.AddModem("1-4", "1", "12", "0151");
  sys.AddModem("11-1", "11", "2", "0207");
  std::vector<_ORV_Device_Info> scan;
  _ORV_Device_Info info;
  CaptureStdout([&] {
    monitor.GetDeviceList(scan);
    EXPECT_EQ(ORV_Status_OK, monitor.GetDevice(info, 112));
  });
  ASSERT_EQ(2u, scan.size());
  EXPECT_EQ(scan[0].PID, info.PID);
}

// ---- monitor: interface query, cache and selection ----

class MonitorInterfaces : public SysfsTest {
 protected:
  // Every test here starts with modem 15 having usb0 on interface 0 and ttyUSB1 on interface 2.
  void SetUp() override {
    SysfsTest::SetUp();
    sys.AddModem("1-1", "1", "5");
    sys.AddNetPort("1-1", 0, "usb0");
    sys.AddTtyPort("1-1", 2, "ttyUSB1");
  }
  // Discovery would now find nothing, yet usb0 still exists.
  void HideInterfaceZero() {
    // Moves interface 0 aside and points the class link at its new place, so a new discovery finds
    // nothing while NetInterfaceExists("usb0") stays true.
    const std::string dev = sys.DevDir("1-1");
    ASSERT_EQ(0, rename((dev + "/1-1:1.0").c_str(), (dev + "/hidden").c_str()));
    const std::string link = sys.root() + "/class/net/usb0";
    unlink(link.c_str());
    ASSERT_EQ(0, symlink((dev + "/hidden/net/usb0").c_str(), link.c_str()));
  }
};

// A miss discovers and caches under 15; a hit after HideInterfaceZero can only come from the
// cache, and it replaces the caller's two entries with the cached one.
TEST_F(MonitorInterfaces, MissDiscoversAndCachesThenHitReplaces) {
  std::vector<_ORV_Interface_Info> list;
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb0", list[0].PortName);
  EXPECT_EQ((std::vector<uint32_t>{15}), monitor.CachedIds());

  HideInterfaceZero();  // a hit does no discovery
  std::vector<_ORV_Interface_Info> again{Port("a"), Port("b")};
  ASSERT_EQ(ORV_Status_OK, Query(again, 15));
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ("usb0", again[0].PortName);
  EXPECT_EQ(1u, monitor.m_InterfaceInfoCache.size());
}

// udev renames usb0 just after it appeared: the cached name must not answer.
TEST_F(MonitorInterfaces, VanishedNetworkInterfaceIsDiscoveredAfresh) {
  // A cached network name that no longer exists makes the query discover again and replace the
  // cache entry in place, so only one entry for 15 remains.
  std::vector<_ORV_Interface_Info> list;
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  sys.RenameNetPort("1-1", 0, "usb0", "enx0c5b8f279a64");
  list.clear();
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("enx0c5b8f279a64", list[0].PortName);
  EXPECT_EQ((std::vector<uint32_t>{15}), monitor.CachedIds());

  sys.RenameNetPort("1-1", 0, "enx0c5b8f279a64", "usb0");
  // SelectDevice applies the same existence check and rediscovers usb0 after the name returns.
  Select(15);  // selection rediscovers too
  ASSERT_EQ(1u, monitor.m_InterfaceInfoCache.size());
  EXPECT_EQ("usb0", monitor.m_InterfaceInfoCache[0].InterfaceList[0].PortName);

  // With net gone, rediscovery finds no network interface: the query fails and the stale entry is
  // dropped.
  sys.RemovePath("1-1", "1-1:1.0/net");  // the driver unbound: nothing to report
  list.clear();
  EXPECT_EQ(ORV_Status_Discovery_Failed, Query(list, 15));
  EXPECT_TRUE(monitor.m_InterfaceInfoCache.empty());
}

// The attach check runs before the cache: the query returns Not_Attached, leaves the caller's
// vector alone and keeps the cache entry.
TEST_F(MonitorInterfaces, UnpluggedDeviceIs18EvenWhenCached) {
  std::vector<_ORV_Interface_Info> list;
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  sys.Unplug("1-1");
  std::vector<_ORV_Interface_Info> mine{Port("mine")};
  EXPECT_EQ(ORV_Status_Not_Attached, Query(mine, 15));
  ASSERT_EQ(1u, mine.size());
  EXPECT_EQ("mine", mine[0].PortName);
  EXPECT_EQ(1u, monitor.m_InterfaceInfoCache.size());
}

// Without a network interface the query fails and nothing is cached, so a later query discovers
// again and succeeds once usb0 is back.
TEST_F(MonitorInterfaces, NoProfiledInterfaceFailsWithoutCachingAndRetriesLater) {
  sys.RemovePath("1-1", "1-1:1.0");
  std::vector<_ORV_Interface_Info> list;
  EXPECT_EQ(ORV_Status_Discovery_Failed, Query(list, 15));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(monitor.m_InterfaceInfoCache.empty());

  // Only the directory is made; the class net link from setup still exists, so the new port passes
  // the existence check.
  sys.MakeDir("1-1", "1-1:1.0/net/usb0");  // its bus link is still there
  EXPECT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(1u, monitor.m_InterfaceInfoCache.size());
}

// On a miss, discovery appends to the caller's entries, and the cache stores that whole vector,
// "old" included.
TEST_F(MonitorInterfaces, MissAppendsToTheCallersRecordsAndCachesThemAll) {
  std::vector<_ORV_Interface_Info> list{Port("old")};
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("old", list[0].PortName);
  EXPECT_EQ("usb0", list[1].PortName);
  ASSERT_EQ(1u, monitor.m_InterfaceInfoCache.size());
  EXPECT_EQ(2u, monitor.m_InterfaceInfoCache[0].InterfaceList.size());
}

// The ID is stored even when no such device is attached, and nothing is cached for it.
TEST_F(MonitorInterfaces, SelectionIsStoredWhateverIsAttached) {
  Select(42);
  EXPECT_EQ(42u, monitor.m_SelectedDevID);
  EXPECT_TRUE(monitor.m_InterfaceInfoCache.empty());
  Select(0);
  EXPECT_EQ(0u, monitor.m_SelectedDevID);
}

// Selecting an attached device caches its interfaces as valid, so a later query answers from the
// cache even when discovery would find nothing.
TEST_F(MonitorInterfaces, SelectingCachesSoTheQueryAnswersFromTheCache) {
  Select(15);
  EXPECT_EQ(15u, monitor.m_SelectedDevID);
  ASSERT_EQ((std::vector<uint32_t>{15}), monitor.CachedIds());
  EXPECT_TRUE(monitor.m_InterfaceInfoCache[0].bValid);

  HideInterfaceZero();
  std::vector<_ORV_Interface_Info> list;
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb0", list[0].PortName);

  Select(42);
  // Selecting 15 again finds its cache entry and adds no second one.
  Select(15);  // already cached: only the selection changes
  EXPECT_EQ(15u, monitor.m_SelectedDevID);
  EXPECT_EQ(1u, monitor.m_InterfaceInfoCache.size());
}

// _InterfaceInfoInit copies a valid cached entry into the list and returns true; a missing or
// invalid entry returns false and leaves the list alone.
TEST_F(MonitorInterfaces, CacheHelpers) {
  std::vector<_ORV_Interface_Info> list{Port("x")};
  EXPECT_FALSE(monitor._InterfaceInfoInit(list, 5));
  EXPECT_EQ("x", list[0].PortName);

  monitor._InterfaceInfoInitCache({Port("a")}, 5);
  monitor._InterfaceInfoInitCache({Port("b")}, 6);
  monitor._InterfaceInfoInitCache({Port("c")}, 7);
  monitor.m_InterfaceInfoCache[1].bValid = false;
  EXPECT_FALSE(monitor._InterfaceInfoInit(list, 6));  // invalid entries are skipped
  EXPECT_TRUE(monitor._InterfaceInfoInit(list, 7));
  EXPECT_EQ("c", list[0].PortName);

  // Removal by ID returns false for an unknown ID, drops an entry whatever its bValid, and keeps
  // the order of the rest.
  EXPECT_FALSE(monitor._InterfaceInfoRemoveIteamById(8));
  EXPECT_EQ(3u, monitor.m_InterfaceInfoCache.size());
  EXPECT_TRUE(monitor._InterfaceInfoRemoveIteamById(6));  // whatever bValid says
  EXPECT_EQ((std::vector<uint32_t>{5, 7}), monitor.CachedIds());
  EXPECT_EQ("c", monitor.m_InterfaceInfoCache[1].InterfaceList[0].PortName);
}

// Returns the first ID of the second list that is absent from the first, or 0 when each is
// present: with the scan {3, 1} and stored {1, 2, 3} the answer is 2.
TEST(RemoveId, FirstStoredIdentifierMissingFromTheScan) {
  // A root that does not exist is enough, because these helpers only compare vectors.
  MonitorPeer monitor("/nonexistent");
  const std::vector<_ORV_Device_Info> none;
  const std::vector<_ORV_Device_Info> abc{Device(1), Device(2), Device(3)};
  EXPECT_EQ(0u, monitor._InterfaceInfoGetRemoveId(abc, none));
  EXPECT_EQ(1u, monitor._InterfaceInfoGetRemoveId(none, abc));
  EXPECT_EQ(2u, monitor._InterfaceInfoGetRemoveId({Device(3), Device(1)}, abc));
  EXPECT_EQ(1u, monitor._InterfaceInfoGetRemoveId({Device(3)}, abc));
  EXPECT_EQ(0u, monitor._InterfaceInfoGetRemoveId({Device(3), Device(2), Device(1)}, abc));
}

// ---- monitor: change detection ----

class ChangeDetection : public SysfsTest {
 protected:
  // The recorder is registered before each test, so every code from Exec reaches it.
  void SetUp() override {
    SysfsTest::SetUp();
    monitor.RegNotifyClass(&recorder);
  }
  // One Exec call is one detection pass; it is expected to return 0, and its scan lines are
  // captured.
  void Pass() {
    CaptureStdout([&] { EXPECT_EQ(0, monitor.Exec()); });
  }
  // Swap empties the recorder, so each assertion sees only the codes since the last call.
  std::vector<_ORV_Device_Change> Codes() {
    std::vector<_ORV_Device_Change> codes;
    codes.swap(recorder.codes);
    return codes;
  }
  void AddModemWithPort(const std::string& dir, const std::string& devnum,
                        const std::string& netName) {
    sys.AddModem(dir, "1", devnum);
    sys.AddNetPort(dir, 0, netName);
  }
  // Caches a device's interfaces through a query, which must succeed.
  void Cache(uint32_t id) {
    std::vector<_ORV_Interface_Info> list;
    ASSERT_EQ(ORV_Status_OK, Query(list, id));
  }
  using Codes_t = std::vector<_ORV_Device_Change>;
  Recorder recorder;
};

// The test pins the numeric values of the change codes.
TEST_F(ChangeDetection, ChangeCodesHaveTheirNumbers) {
  EXPECT_EQ(1001, ORV_Device_Arrival);
  EXPECT_EQ(1004, ORV_Device_Removal);
  EXPECT_EQ(1005, ORV_Other_Device_Removal);
}

// Without Start the stored list begins empty, so the first pass reports an arrival and stores the
// modem; the second pass finds no change.
TEST_F(ChangeDetection, FirstPassWithoutStartReportsOneArrival) {
  AddModemWithPort("1-1", "5", "usb0");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Arrival}, Codes());
  ASSERT_EQ(1u, monitor.m_DeviceList.size());
  Pass();
  EXPECT_TRUE(Codes().empty());
}

// Start stores the current list without notifying; Stop clears the running flag but keeps the
// list.
TEST_F(ChangeDetection, StartTakesTheListSilently) {
  AddModemWithPort("1-1", "5", "usb0");
  CaptureStdout([&] { monitor.Start(); });
  EXPECT_TRUE(monitor.m_bRunning);
  EXPECT_EQ(1u, monitor.m_DeviceList.size());
  Pass();
  EXPECT_TRUE(Codes().empty());
  monitor.Stop();
  EXPECT_FALSE(monitor.m_bRunning);
  EXPECT_EQ(1u, monitor.m_DeviceList.size());
}

// Two modems added between passes give one Arrival code, not one per modem.
TEST_F(ChangeDetection, TwoArrivalsInOnePassAreOneNotification) {
  CaptureStdout([&] { monitor.Start(); });
  AddModemWithPort("1-1", "5", "usb0");
  AddModemWithPort("1-2", "6", "usb1");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Arrival}, Codes());
  EXPECT_EQ(2u, monitor.m_DeviceList.size());
}

// One modem out and another in between passes gives no code, and the stored list still holds the
// old ID 15 rather than 16.
TEST_F(ChangeDetection, SwapWithTheSameCountGoesUnnoticed) {
  AddModemWithPort("1-1", "5", "usb0");
  CaptureStdout([&] { monitor.Start(); });
  sys.Unplug("1-1");
  AddModemWithPort("1-2", "6", "usb1");
  Pass();
  EXPECT_TRUE(Codes().empty());
  ASSERT_EQ(1u, monitor.m_DeviceList.size());
  EXPECT_EQ(15u, monitor.m_DeviceList[0].DevID);
}

// When the selected modem goes, the pass reports Removal, clears the selection and stores the
// now-empty list.
TEST_F(ChangeDetection, SelectedModemLeavingClearsTheSelection) {
  AddModemWithPort("1-1", "5", "usb0");
  CaptureStdout([&] { monitor.Start(); });
  Select(15);
  sys.Unplug("1-1");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Removal}, Codes());
  EXPECT_EQ(0u, monitor.m_SelectedDevID);
  EXPECT_TRUE(monitor.m_DeviceList.empty());
}

// When another modem goes, the pass reports Other_Device_Removal, keeps selection 15 and drops
// only the departed modem's cache entry.
TEST_F(ChangeDetection, OtherModemLeavingKeepsTheSelectionAndDropsItsCache) {
  AddModemWithPort("1-1", "5", "usb0");
  AddModemWithPort("1-2", "6", "usb1");
  CaptureStdout([&] { monitor.Start(); });
  Select(15);
  Cache(16);
  sys.Unplug("1-2");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Other_Device_Removal}, Codes());
  EXPECT_EQ(15u, monitor.m_SelectedDevID);
  EXPECT_EQ((std::vector<uint32_t>{15}), monitor.CachedIds());
  EXPECT_EQ(1u, monitor.m_DeviceList.size());
}

TEST_F(ChangeDetection, TwoLeavingWhileTheSelectedStaysDropsTheFirstStored) {
  AddModemWithPort("1-1", "5", "usb0");
  AddModemWithPort("1-2", "6", "usb1");
  AddModemWithPort("1-3", "7", "usb2");
  CaptureStdout([&] { monitor.Start(); });
  Select(15);
  Cache(16);
  Cache(17);
  // The stored list's order follows the directory listing, so the test finds which of 16 and 17 is
  // stored first; that one is dropped and the other stays cached.
  uint32_t firstGone = 0;
  for (const auto& d : monitor.m_DeviceList) {
    if (firstGone == 0 && d.DevID != 15) firstGone = d.DevID;
  }
  const uint32_t otherGone = firstGone == 16 ? 17 : 16;
  sys.Unplug("1-2");
  sys.Unplug("1-3");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Other_Device_Removal}, Codes());
  EXPECT_EQ((std::vector<uint32_t>{15, otherGone}), monitor.CachedIds());
}

// Removal with no selection still drops the departed modem's cache, so the replug with the same ID
// 15 and port usb7 is discovered anew instead of answered with usb0.
TEST_F(ChangeDetection, RemovalWithoutSelectionDropsTheDepartedCache) {
  AddModemWithPort("1-1", "5", "usb0");
  CaptureStdout([&] { monitor.Start(); });
  Cache(15);
  sys.Unplug("1-1");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Removal}, Codes());
  EXPECT_TRUE(monitor.m_InterfaceInfoCache.empty());

  // Replugged with the same identifier but another port: discovered anew.
  AddModemWithPort("1-1", "5", "usb7");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Arrival}, Codes());
  std::vector<_ORV_Interface_Info> list;
  ASSERT_EQ(ORV_Status_OK, Query(list, 15));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("usb7", list[0].PortName);
}

// Exec runs and updates the list even after Stop; with no listener registered, a removal is stored
// but reported to no one.
TEST_F(ChangeDetection, PassesRunAfterStopAndTellNobodyWithoutAListener) {
  CaptureStdout([&] { monitor.Start(); });
  monitor.Stop();
  AddModemWithPort("1-1", "5", "usb0");
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Arrival}, Codes());
  monitor.RegNotifyClass(nullptr);
  EXPECT_EQ(nullptr, monitor.m_pNotify);
  sys.Unplug("1-1");
  Pass();
  EXPECT_TRUE(Codes().empty());
  EXPECT_TRUE(monitor.m_DeviceList.empty());
}

// A USB device directory that cannot be listed counts as every device gone, so the selected
// modem's Removal is reported and the selection is cleared.
TEST_F(ChangeDetection, UnreadableTreeCountsAsEveryDeviceGone) {
  AddModemWithPort("1-1", "5", "usb0");
  CaptureStdout([&] { monitor.Start(); });
  Select(15);
  ASSERT_EQ(0, rename(sys.UsbDevicesDir().c_str(), (sys.root() + "/moved").c_str()));
  Pass();
  EXPECT_EQ(Codes_t{ORV_Device_Removal}, Codes());
  EXPECT_EQ(0u, monitor.m_SelectedDevID);
  // Puts the tree back where the fixture made it.
  rename((sys.root() + "/moved").c_str(), sys.UsbDevicesDir().c_str());
}

// ID 0 gives false and keeps the selection; an ID in the list gives true; an ID not in the list
// gives false and resets the selection to 0.
TEST_F(ChangeDetection, SelectionTest) {
  monitor.m_SelectedDevID = 15;
  EXPECT_FALSE(monitor._IsSelectedDeviceOn({Device(15)}, 0));
  EXPECT_EQ(15u, monitor.m_SelectedDevID);
  EXPECT_TRUE(monitor._IsSelectedDeviceOn({Device(3), Device(15)}, 15));
  EXPECT_EQ(15u, monitor.m_SelectedDevID);
  EXPECT_FALSE(monitor._IsSelectedDeviceOn({Device(15)}, 16));
  EXPECT_EQ(0u, monitor.m_SelectedDevID);  // cleared though it held another
  monitor.m_SelectedDevID = 15;
  EXPECT_FALSE(monitor._IsSelectedDeviceOn({}, 15));
  EXPECT_EQ(0u, monitor.m_SelectedDevID);
}

// _MonitorCallback passes its code straight to the registered listener.
TEST_F(ChangeDetection, MonitorCallbackForwardsTheCode) {
  monitor._MonitorCallback(ORV_Other_Device_Removal);
  EXPECT_EQ(Codes_t{ORV_Other_Device_Removal}, Codes());
}

// Lower-case hex padded to at least four digits; longer values are not cut, and -1 shows as
// ffffffff.
TEST(SwitchIntToString, LowerHexAtLeastFourDigits) {
  MonitorPeer monitor("/nonexistent");
  EXPECT_EQ("0000", monitor._SwitchIntToString(0));
  EXPECT_EQ("000a", monitor._SwitchIntToString(10));
  EXPECT_EQ("004a", monitor._SwitchIntToString(74));
  EXPECT_EQ("00ff", monitor._SwitchIntToString(255));
  EXPECT_EQ("12345", monitor._SwitchIntToString(0x12345));
  EXPECT_EQ("ffffffff", monitor._SwitchIntToString(-1));
}

// Default-constructed monitor: empty list and cache, no selection, no listener, not running.
TEST(Monitor, FreshMonitorIsIdle) {
  MonitorPeer monitor;
  EXPECT_TRUE(monitor.m_DeviceList.empty());
  EXPECT_TRUE(monitor.m_InterfaceInfoCache.empty());
  EXPECT_EQ(0u, monitor.m_SelectedDevID);
  EXPECT_EQ(nullptr, monitor.m_pNotify);
  EXPECT_FALSE(monitor.m_bRunning);
}

}  // namespace
