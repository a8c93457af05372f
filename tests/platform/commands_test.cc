#include "src/platform/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

// A socket pair standing in for the caller's line: the command gets one end,
// the test reads and writes the other as the caller.
struct LinePair {
  LinePair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~LinePair() {
    close(fds[0]);
    close(fds[1]);
  }
  std::string CallerReads() const {
    std::string got;
    char buf[256];
    pollfd p{fds[1], POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int door() const { return fds[0]; }
  int fds[2];
};

TEST(SystemCommandRunner, RunsTheCommandOnTheLineAndReturnsItsStatus) {
  SystemCommandRunner runner;
  struct Case {
    const char* command;
    const char* caller_input;
    int status;
    const char* caller_sees;
  } cases[] = {
      {"printf hello; exit 3", "", 3, "hello"},
      {"read answer; printf \"got:$answer\"", "yes\n", 0, "got:yes"},
      {"no-such-transfer-driver-here", "", 127, ""},  // a missing program is no success
      {"echo to-stderr >&2", "", 0, ""},              // standard error never reaches the line
      {"kill -9 $$", "", 128 + 9, ""},
  };
  for (const Case& c : cases) {
    LinePair line;
    std::string input = c.caller_input;
    ASSERT_EQ(write(line.fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    EXPECT_EQ(runner.Run(c.command, line.door(), line.door()), c.status) << c.command;
    EXPECT_EQ(line.CallerReads(), c.caller_sees) << c.command;
  }
}

TEST(SystemCommandRunner, RunsInTheCurrentDirectory) {
  testing::ScopedTempDir dir;
  LinePair line;
  SystemCommandRunner runner;
  EXPECT_EQ(runner.Run("pwd -P", line.door(), line.door()), 0);
  EXPECT_EQ(line.CallerReads(), std::filesystem::canonical(dir.path()).string() + "\n");
}

// Transfer programs expect a blocking line; the door's own copy is
// non-blocking and gets its flags back afterwards.
TEST(SystemCommandRunner, TheChildGetsABlockingLine) {
  LinePair line;
  int flags = fcntl(line.door(), F_GETFL);
  ASSERT_EQ(fcntl(line.door(), F_SETFL, flags | O_NONBLOCK), 0);
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(line.fds[1], "abc", 3), 3);
  });
  SystemCommandRunner runner;
  int status = runner.Run("head -c 3", line.door(), line.door());
  caller.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(line.CallerReads(), "abc");
  EXPECT_EQ(fcntl(line.door(), F_GETFL), flags | O_NONBLOCK);
}

TEST(SystemCommandRunner, RunShellRunsTheSysopsShellAndWaits) {
  const char* old = std::getenv("SHELL");
  std::string saved = old ? old : "";
  SystemCommandRunner runner;
  setenv("SHELL", "/bin/true", 1);
  EXPECT_EQ(runner.RunShell(), 0);
  setenv("SHELL", "/bin/false", 1);
  EXPECT_EQ(runner.RunShell(), 1);
  old ? setenv("SHELL", saved.c_str(), 1) : unsetenv("SHELL");
}

}  // namespace
}  // namespace gatepass::platform
