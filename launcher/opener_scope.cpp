// SPDX-License-Identifier: MIT
#include "opener_scope.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "unique_fd.h"

namespace {

constexpr int kMoveWaitSteps = 200;
constexpr useconds_t kMoveWaitStepMicros = 10000;
constexpr uint8_t kMethodCall = 1;
constexpr uint8_t kMethodReturn = 2;
constexpr uint8_t kError = 3;
constexpr int kMaxMessagesBeforeReply = 64;
// The byte that says a message's byte order: this machine's.
constexpr char kOwnByteOrder = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 'B' : 'l';

// A D-Bus message body or header in the wire format, in this machine's byte
// order; just what one StartTransientUnit call needs.
class Wire {
 public:
  void Align(size_t n) { m_Bytes.resize((m_Bytes.size() + n - 1) / n * n, '\0'); }
  void Byte(uint8_t b) { m_Bytes.push_back(static_cast<char>(b)); }
  void U32(uint32_t v) {
    Align(4);
    m_Bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void String(const std::string& s) {  // also an object path
    U32(static_cast<uint32_t>(s.size()));
    m_Bytes.append(s).push_back('\0');
  }
  void Signature(const std::string& s) {
    Byte(static_cast<uint8_t>(s.size()));
    m_Bytes.append(s).push_back('\0');
  }
  // An array's length counts from its first element, after the padding
  // (which an empty array has too).
  struct Array {
    size_t lengthAt;
    size_t start;
  };
  Array BeginArray(size_t elementAlign) {
    U32(0);
    const size_t lengthAt = m_Bytes.size() - 4;
    Align(elementAlign);
    return {lengthAt, m_Bytes.size()};
  }
  void EndArray(const Array& array) {
    const uint32_t length = static_cast<uint32_t>(m_Bytes.size() - array.start);
    memcpy(&m_Bytes[array.lengthAt], &length, sizeof length);
  }
  void Property(const std::string& name, const std::string& signature) {
    Align(8);
    String(name);
    Signature(signature);
  }
  const std::string& Bytes() const { return m_Bytes; }

 private:
  std::string m_Bytes;
};

// "app-orv\x2dlauncher-PID-TIME.scope": the time tells apart a later pid
// that reuses the number while an earlier browser still holds its scope.
std::string ScopeName(pid_t pid) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[32];
  snprintf(suffix, sizeof suffix, "-%llx.scope",
           static_cast<unsigned long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
  return "app-orv\\x2dlauncher-" + std::to_string(pid) + suffix;
}

// StartTransientUnit(name, "fail", [PIDs, CollectMode, Description], []).
std::string StartScopeBody(pid_t pid) {
  Wire body;
  body.String(ScopeName(pid));
  body.String("fail");  // leaves any job already on that name alone
  const Wire::Array properties = body.BeginArray(8);
  body.Property("PIDs", "au");
  const Wire::Array pids = body.BeginArray(4);
  body.U32(static_cast<uint32_t>(pid));
  body.EndArray(pids);
  body.Property("CollectMode", "s");
  body.String("inactive-or-failed");
  body.Property("Description", "s");
  body.String("xdg-open, started by orv-launcher");
  body.EndArray(properties);
  body.EndArray(body.BeginArray(8));
  return body.Bytes();
}

void HeaderField(Wire& header, uint8_t code, const char* signature, const std::string& value) {
  header.Align(8);
  header.Byte(code);
  header.Signature(signature);
  if (signature[0] == 'g') {
    header.Signature(value);
  } else {
    header.String(value);
  }
}

std::string MethodCall(const std::string& body) {
  Wire header;
  header.Byte(kOwnByteOrder);
  header.Byte(kMethodCall);
  header.Byte(0);
  header.Byte(1);
  header.U32(static_cast<uint32_t>(body.size()));
  header.U32(1);  // serial
  const Wire::Array fields = header.BeginArray(8);
  HeaderField(header, 1, "o", "/org/freedesktop/systemd1");
  HeaderField(header, 2, "s", "org.freedesktop.systemd1.Manager");
  HeaderField(header, 3, "s", "StartTransientUnit");
  HeaderField(header, 6, "s", "org.freedesktop.systemd1");
  HeaderField(header, 8, "g", "ssa(sv)a(sa(sv))");
  header.EndArray(fields);
  header.Align(8);
  return header.Bytes() + body;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes, or to the end of a "\r\n" line when `line`.
std::string Receive(int fd, size_t size, bool line) {
  std::string bytes;
  char c;
  while (bytes.size() < size && recv(fd, &c, 1, 0) == 1) {
    bytes.push_back(c);
    if (line && bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) break;
  }
  return bytes;
}

uint32_t U32In(const std::string& message, size_t at) {
  uint32_t v = 0;
  memcpy(&v, &message[at], sizeof v);
  return message[0] == kOwnByteOrder ? v : __builtin_bswap32(v);
}

// The type of the next whole message, 0 when none could be read.
uint8_t NextMessageType(int fd) {
  const std::string fixed = Receive(fd, 16, false);
  if (fixed.size() != 16) return 0;
  const size_t fields = (size_t{16} + U32In(fixed, 12) + 7) / 8 * 8;
  const size_t rest = fields - 16 + U32In(fixed, 4);
  return Receive(fd, rest, false).size() == rest ? static_cast<uint8_t>(fixed[1]) : 0;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval limit{2, 0};  // a stuck manager must not hold the opener
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The EXTERNAL mechanism: the peer checks our uid, sent as hex of its digits.
bool Authenticate(int fd) {
  std::string uid;
  for (char digit : std::to_string(getuid())) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
    uid += hex;
  }
  if (!SendAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n")) return false;
  if (Receive(fd, 512, true).rfind("OK ", 0) != 0) return false;
  return SendAll(fd, "BEGIN\r\n");
}

std::string OwnCgroup() {
  const Fd fd(open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC));
  char text[512];
  const ssize_t n = fd.get() < 0 ? -1 : read(fd.get(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool RequestScope(const std::string& managerSocket, pid_t pid) {
  const Fd fd(Connect(managerSocket));
  if (fd.get() < 0 || !Authenticate(fd.get())) return false;
  if (!SendAll(fd.get(), MethodCall(StartScopeBody(pid)))) return false;
  // The manager may send signals (UnitNew) before it answers.
  for (int i = 0; i < kMaxMessagesBeforeReply; ++i) {
    const uint8_t type = NextMessageType(fd.get());
    if (type == kMethodReturn) return true;
    if (type == 0 || type == kError) return false;
  }
  return false;
}

bool MoveToOwnScope() {
  const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
  if (getenv("INVOCATION_ID") == nullptr || runtimeDir == nullptr || *runtimeDir == '\0') {
    return false;
  }
  const std::string before = OwnCgroup();
  if (!RequestScope(std::string(runtimeDir) + "/systemd/private", getpid())) return false;
  // systemd answers before it runs the job that moves the process.
  for (int step = 0; step < kMoveWaitSteps; ++step) {
    if (OwnCgroup() != before) return true;
    usleep(kMoveWaitStepMicros);
  }
  return false;
}
