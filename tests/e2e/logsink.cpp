// SPDX-License-Identifier: MIT
// Stands in for the system logger: binds a datagram socket at argv[1] and
// appends one line per message to argv[2]:
//   <receipt time>\t<priority>\t<tag>\t<message, \n and \\ escaped>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Newline and backslash get two-character escapes, other control bytes and DEL become \xNN (a tab
// becomes \x09), and all else is copied, so each record stays one tab-separated line.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "<13>Dec  8 06:23:54 tag: message" -> priority, tag, message.
std::string Format(const std::string& datagram) {
  const size_t close = datagram.find('>');
  // The timestamp is 15 characters plus a space, so the tag begins at close+17. For "<13>Dec  8
  // 06:23:54 tag: message", close is 3 and the tag starts at 20.
  const size_t colon = datagram.find(": ", close == std::string::npos ? 0 : close + 16);
  if (datagram.empty() || datagram[0] != '<' || close == std::string::npos ||
      colon == std::string::npos || close + 17 > colon) {
    // A datagram that does not fit this shape is kept whole, with "?" for the priority and the
    // tag.
    return "?\t?\t" + Escape(datagram);
  }
  const std::string pri = datagram.substr(1, close - 1);
  const std::string tag = datagram.substr(close + 17, colon - close - 17);
  return pri + "\t" + tag + "\t" + Escape(datagram.substr(colon + 2));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SOCKET OUTPUT\n", argv[0]);
    return 2;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  // Removes a socket left at this path from an earlier run, which would otherwise make bind fail.
  unlink(argv[1]);
  if (out < 0 || sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    perror("logsink");
    return 1;
  }
  // A datagram longer than 64 KiB is cut to the buffer's size by recv.
  static char buf[65536];
  for (;;) {
    const ssize_t n = recv(sock, buf, sizeof buf, 0);
    // Receive errors are skipped; the loop ends only when a write fails.
    if (n < 0) continue;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%lld.%09ld\t", static_cast<long long>(now.tv_sec), now.tv_nsec);
    const std::string line = stamp + Format(std::string(buf, n)) + "\n";
    if (write(out, line.data(), line.size()) < 0) return 1;
  }
}
