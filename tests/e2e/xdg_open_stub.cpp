// SPDX-License-Identifier: MIT
// Stands in for /usr/bin/xdg-open: appends to $ORV_OPENER_RECORD the time,
// its argument vector and the descriptors it inherited.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

// The descriptors are listed before the record is opened, so the record's own descriptor is not
// counted, and the directory's descriptor is skipped by its number.
int main(int argc, char* argv[]) {
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == std::to_string(dirfd(dir))) continue;
      fds += " " + name;
    }
    closedir(dir);
  }
  const char* path = getenv("ORV_OPENER_RECORD");
  FILE* record = fopen(path != nullptr ? path : "/tmp/xdg-open.record", "ae");
  if (record == nullptr) return 1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  fprintf(record, "time %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
  fprintf(record, "argc %d\n", argc);
  for (int i = 0; i < argc; ++i) fprintf(record, "argv[%d]=[%s]\n", i, argv[i]);
  fprintf(record, "fds%s\nend\n", fds.c_str());
  // A failing fclose, such as an unflushed write, gives exit status 1.
  return fclose(record) == 0 ? 0 : 1;
}
