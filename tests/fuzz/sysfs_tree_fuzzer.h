// SPDX-License-Identifier: MIT
// The sysfs tree fuzzer's entry points, for libFuzzer and for the replayer.
#ifndef ORV_TESTS_FUZZ_SYSFS_TREE_FUZZER_H_
#define ORV_TESTS_FUZZ_SYSFS_TREE_FUZZER_H_

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
void SysfsTreeFuzzerQuiet();
void SysfsTreeFuzzerCleanUp();

#endif  // ORV_TESTS_FUZZ_SYSFS_TREE_FUZZER_H_
