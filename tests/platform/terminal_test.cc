/*
 * Runs a door in a child process on a pseudo-terminal while the parent plays the sysop's xterm.
 * Typed bytes go in at the master end, and the keys the child makes of them come back through a
 * separate pipe, each as a length byte and then its bytes. The child writes "r" once its terminal
 * is open, and the parent types only after that.
 */
#include "src/platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/process.h"

namespace gatepass::platform {
namespace {

// Everything the terminal's far side can read within `ms`.
std::string Drain(int master, int ms) {
  std::string got;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  // The wait starts afresh after each read, so `ms` is the silence that ends the loop, not a limit
  // on the whole.
  while (poll(&p, 1, ms) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool ReadExactly(int fd, char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    pollfd p{fd, POLLIN, 0};
    // A stuck child fails the test after five silent seconds instead of hanging it.
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = read(fd, out + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The door on a sysop's terminal (an xterm on a pseudo-terminal): the keys the
// sysop types arrive as DOS key strings, and when the BBS kills the door the
// terminal is given back in the modes it had, out of full-screen mode.
TEST(SysopTerminal, GivesDosKeysAndIsGivenBackWhenTheDoorIsKilled) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int master = -1;
  pid_t door = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(door, 0);
  // The child leaves through _exit so that it never runs the rest of the test; codes 90 to 94 tell
  // which step failed.
  if (door == 0) {
    close(report[0]);
    setenv("TERM", "xterm", 1);
    unsetenv("GATEPASS_LINE");
    SysopTerminal terminal = OpenSysopTerminal();
    if (terminal.keyboard->Fd() < 0) _exit(90);
    SetExitCode(62);
    if (write(report[1], "r", 1) != 1) _exit(91);
    for (int keys = 0; keys < 4;) {
      pollfd p{terminal.keyboard->Fd(), POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) _exit(92);
      std::string key = terminal.keyboard->ReadKey();
      // Readable bytes need not make a key yet, so an empty answer is not counted among the four.
      if (key.empty()) continue;
      char length = static_cast<char>(key.size());
      if (write(report[1], &length, 1) != 1) _exit(93);
      if (write(report[1], key.data(), key.size()) != static_cast<ssize_t>(key.size())) _exit(94);
      ++keys;
    }
    for (;;) pause();
  }
  // With the parent's copy closed, a child that dies early shows up as end of file on the pipe.
  close(report[1]);
  char byte = 0;
  ASSERT_TRUE(ReadExactly(report[0], &byte, 1));
  Drain(master, 100);
  termios held{};
  ASSERT_EQ(tcgetattr(master, &held), 0);
  EXPECT_FALSE(held.c_lflag & (ICANON | ECHO));

  const std::vector<std::pair<std::string, std::string>> keys = {
      {std::string(1, '\0'), std::string("\0\x03", 2)},  // Ctrl-@
      {"\x1b[15~", std::string("\0\x3f", 2)},            // F5
      {"\x1bx", std::string("\0\x2d", 2)},               // Alt-X
      {"\x1b", "\x1b"},                                  // Escape, once nothing follows
  };
  // Each key is awaited before the next is typed, or the lone Escape could be read as the start of
  // a sequence.
  for (const auto& [typed, expected] : keys) {
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    char length = 0;
    ASSERT_TRUE(ReadExactly(report[0], &length, 1)) << "no key for " << expected.size();
    std::string got(static_cast<size_t>(length), '\0');
    ASSERT_TRUE(ReadExactly(report[0], got.data(), got.size()));
    EXPECT_EQ(got, expected);
    Drain(master, 50);
  }

  ASSERT_EQ(kill(door, SIGTERM), 0);
  const std::string last = Drain(master, 300);
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  // SIGTERM must lead to an ordinary exit with the code set earlier, not to death by the signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 62);
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);  // out of full-screen mode
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  close(report[0]);
  close(master);
}

}  // namespace
}  // namespace gatepass::platform
