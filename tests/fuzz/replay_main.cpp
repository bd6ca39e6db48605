// SPDX-License-Identifier: MIT
// Runs the tree fuzzer's checks over every file of the given directories
// (the seed corpus and past findings), without libFuzzer.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sysfs_tree_fuzzer.h"

int main(int argc, char* argv[]) {
  SysfsTreeFuzzerQuiet();
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* dir = opendir(argv[i]);
    if (dir == nullptr) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream file(std::string(argv[i]) + "/" + entry->d_name, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++files;
    }
    closedir(dir);
  }
  SysfsTreeFuzzerCleanUp();
  fprintf(stderr, "replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
