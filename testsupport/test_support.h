// SPDX-License-Identifier: MIT
// What the GoogleTest suites share: a fixture that fails a test which
// leaves a descriptor open, standard output captured around a call, and a
// scanned modem's record.
#ifndef ORV_TESTSUPPORT_TEST_SUPPORT_H_
#define ORV_TESTSUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ORVCDevMonitor.h"
#include "fake_sysfs.h"

// Every test of such a fixture checks that it left no descriptor open.
class FdLeakCheck : public ::testing::Test {
 protected:
  void SetUp() override { m_FdsBefore = CountOpenFds(); }
  void TearDown() override { EXPECT_EQ(m_FdsBefore, CountOpenFds()); }

 private:
  int m_FdsBefore = 0;
};

// What `body` writes to standard output (the scan's lines, say).
template <typename F>
std::string CaptureStdout(F body) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  body();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A scanned modem's record: 2f71:<pid> as the kernel writes the IDs.
inline _ORV_Device_Info ModemRecord(uint32_t id, const std::string& pid = "0151") {
  return _ORV_Device_Info{id, ORV_Technology_LTE, 0, "ORV LTE MODEM", "2f71", pid};
}

#endif  // ORV_TESTSUPPORT_TEST_SUPPORT_H_
