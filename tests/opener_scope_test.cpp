// SPDX-License-Identifier: MIT
#include "opener_scope.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fake_sysfs.h"
#include "test_support.h"

namespace {

uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) memcpy(&v, &bytes[at], 4);
  return v;
}
size_t Aligned(size_t at, size_t n) { return (at + n - 1) / n * n; }

// A systemd manager's private socket that serves one connection: it takes
// the EXTERNAL authentication, reads one message whole, sends a signal (as
// systemd 252 sends UnitNew before its answer), and answers with a message
// of the type given (2 a method return, 3 an error).
class FakeManager {
 public:
  FakeManager(const std::string& path, uint8_t answer) : m_Path(path), m_Answer(answer) {
    m_Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(0, bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, listen(m_Listener, 1));
    m_Thread = std::thread([this] { Serve(); });
  }
  ~FakeManager() {
    shutdown(m_Listener, SHUT_RDWR);  // an accept still waiting returns
    Join();
    close(m_Listener);
    unlink(m_Path.c_str());
  }
  // Call once the client is done.
  const std::string& Auth() {
    Join();
    return m_Auth;
  }
  const std::string& Message() {
    Join();
    return m_Message;
  }

 private:
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  void Serve() {
    const int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    m_Auth = ReadLine(fd);
    const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
    send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
    if (ReadLine(fd) == "BEGIN\r\n") {
      m_Message = Read(fd, 16);
      const size_t fields = Aligned(16 + U32At(m_Message, 12), 8);
      m_Message += Read(fd, fields + U32At(m_Message, 4) - 16);
      const char signal[24] = {'l', 4, 0, 1, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 's', 'o'};
      send(fd, signal, sizeof signal, MSG_NOSIGNAL);
      const char reply[16] = {'l', static_cast<char>(m_Answer), 0, 1};
      send(fd, reply, sizeof reply, MSG_NOSIGNAL);
    }
    close(fd);
  }
  static std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
      line.push_back(c);
      if (c == '\n') break;
    }
    return line;
  }
  static std::string Read(int fd, size_t size) {
    std::string bytes(size, '\0');
    const ssize_t n = size == 0 ? 0 : recv(fd, bytes.data(), size, MSG_WAITALL);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }

  std::string m_Path;
  uint8_t m_Answer;
  int m_Listener;
  std::thread m_Thread;
  std::string m_Auth;
  std::string m_Message;
};

class ScopeTest : public FdLeakCheck {
 protected:
  void TearDown() override {
    unsetenv("INVOCATION_ID");
    unsetenv("XDG_RUNTIME_DIR");
    FdLeakCheck::TearDown();
  }
  FakeSysfs m_Dir;  // a temporary directory for the socket
  const std::string m_Socket = m_Dir.root() + "/private";
};

// The body, as systemd reads it: name, job mode, the properties array and
// the empty auxiliary array, each length where the next item starts.
TEST_F(ScopeTest, TheRequestIsAWellFormedStartTransientUnitForThePid) {
  FakeManager manager(m_Socket, 2);
  const pid_t pid = 4242;
  EXPECT_TRUE(RequestScope(m_Socket, pid));
  const std::string& message = manager.Message();
  EXPECT_EQ(std::string(1, '\0') + "AUTH EXTERNAL ", manager.Auth().substr(0, 15));
  ASSERT_GE(message.size(), 16u);
  EXPECT_EQ(1, message[1]);  // a method call
  for (const char* field : {"/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                            "StartTransientUnit", "ssa(sv)a(sa(sv))"}) {
    EXPECT_NE(std::string::npos, message.find(field)) << field;
  }
  const size_t body = Aligned(16 + U32At(message, 12), 8);
  ASSERT_EQ(body + U32At(message, 4), message.size());
  const size_t nameSize = U32At(message, body);
  const std::string name = message.substr(body + 4, nameSize);
  EXPECT_EQ(0u, name.find("app-orv\\x2dlauncher-4242-")) << name;
  EXPECT_EQ(name.size() - 6, name.find(".scope")) << name;
  const size_t mode = Aligned(body + 4 + nameSize + 1, 4);
  EXPECT_EQ("fail", message.substr(mode + 4, 4));
  const size_t properties = Aligned(mode + 4 + 5, 4);
  const size_t first = Aligned(properties + 4, 8);
  const size_t aux = Aligned(first + U32At(message, properties), 4);
  EXPECT_EQ(0u, U32At(message, aux));
  EXPECT_EQ(message.size(), Aligned(aux + 4, 8));
  const size_t pids = message.find(std::string("PIDs\0\2au\0", 9));
  ASSERT_NE(std::string::npos, pids);
  EXPECT_EQ(4u, U32At(message, Aligned(pids + 9, 4)));  // one pid
  EXPECT_EQ(4242u, U32At(message, Aligned(pids + 9, 4) + 4));
}

TEST_F(ScopeTest, ARefusalOrNoManagerIsNoScope) {
  {
    FakeManager manager(m_Socket, 3);
    EXPECT_FALSE(RequestScope(m_Socket, getpid()));
  }
  EXPECT_FALSE(RequestScope(m_Socket, getpid()));
  EXPECT_FALSE(RequestScope(m_Dir.root() + "/" + std::string(200, 'x'), getpid()));
}

// Outside a user service there is no unit whose end would kill the opener.
TEST_F(ScopeTest, OutsideAUserServiceNothingIsAsked) {
  EXPECT_FALSE(MoveToOwnScope());
  setenv("INVOCATION_ID", "0123", 1);
  EXPECT_FALSE(MoveToOwnScope());  // a system service: no XDG_RUNTIME_DIR
  setenv("XDG_RUNTIME_DIR", m_Dir.root().c_str(), 1);
  EXPECT_FALSE(MoveToOwnScope());  // no manager listening there
}

}  // namespace
