#include "src/console/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/platform/process.h"

namespace gatepass::console {
namespace {

// Everything the terminal's far side can read within `ms`.
std::string Drain(int master, int ms) {
  std::string got;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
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
  constexpr int kKeysTyped = 8;  // the keys typed below
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int master = -1;
  winsize full{25, 80, 0, 0};
  pid_t door = forkpty(&master, nullptr, nullptr, &full);
  ASSERT_GE(door, 0);
  if (door == 0) {
    close(report[0]);
    setenv("TERM", "xterm", 1);
    unsetenv("GATEPASS_LINE");
    SysopTerminal terminal = OpenSysopTerminal();
    if (terminal.keyboard->Fd() < 0) _exit(90);
    platform::SetExitCode(62);
    if (write(report[1], "r", 1) != 1) _exit(91);
    for (int keys = 0; keys < kKeysTyped;) {
      pollfd p{terminal.keyboard->Fd(), POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) _exit(92);
      std::string key = terminal.keyboard->ReadKey();
      if (key.empty()) continue;
      char length = static_cast<char>(key.size());
      if (write(report[1], &length, 1) != 1) _exit(93);
      if (write(report[1], key.data(), key.size()) != static_cast<ssize_t>(key.size())) _exit(94);
      ++keys;
    }
    for (;;) pause();
  }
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
      // Alt keys without a meaning for the door are extended keys too, never
      // the letter (which would answer the caller's prompt).
      {"\x1bg", std::string("\0\x22", 2)},  // Alt-G
      {"\x1bQ", std::string("\0\x10", 2)},  // Alt-Q, with Shift
      {"\x1bm", std::string("\0\x32", 2)},  // Alt-M
      {"\x1b" "1", std::string("\0\x78", 2)},  // Alt-1
      {"\x1b", "\x1b"},                     // Escape, once nothing follows
  };
  ASSERT_EQ(keys.size(), static_cast<size_t>(kKeysTyped));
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

// A terminal the sysop's screen cannot use: one line on the terminal's
// standard error says why, and the door runs as without a terminal.
TEST(SysopTerminal, AnUnusableTermSaysSoAndRunsHeadless) {
  struct Case {
    const char* term;  // nullptr: unset
    const char* said;
  };
  const Case cases[] = {{nullptr, "TERM is not set"},
                        {"dumb", "TERM is \"dumb\""},
                        {"no-such-terminal-type", "TERM \"no-such-terminal-type\" is a terminal"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    int master = -1;
    winsize full{25, 80, 0, 0};
    pid_t door = forkpty(&master, nullptr, nullptr, &full);
    ASSERT_GE(door, 0);
    if (door == 0) {
      if (c.term) {
        setenv("TERM", c.term, 1);
      } else {
        unsetenv("TERM");
      }
      unsetenv("GATEPASS_LINE");
      SysopTerminal terminal = OpenSysopTerminal();
      _exit(terminal.keyboard->Fd() < 0 ? 0 : 90);
    }
    const std::string said = Drain(master, 2000);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "keyboard not headless";
    EXPECT_NE(said.find(std::string("gatepass: ") + c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("\x1b["), std::string::npos) << "drew on it: " << said;
    close(master);
  }
}

// GATEPASS_HEADLESS=1 on a terminal the door could draw on (a board's own
// terminal, full size or small, usable type or not): the door never draws,
// never changes its modes and says nothing; the keyboard is empty. "0" is the
// door as without the setting; a wrong value is named and runs headless.
TEST(SysopTerminal, HeadlessSettingLeavesTheTerminalAlone) {
  struct Case {
    const char* value;
    const char* term;
    unsigned short rows, columns;
    bool headless;
    const char* said;  // nullptr: nothing at all may appear
  };
  const Case cases[] = {
      {"1", "xterm", 25, 80, true, nullptr},
      {"1", "xterm", 20, 60, true, nullptr},
      {"1", "dumb", 25, 80, true, nullptr},
      {"yes", "xterm", 25, 80, true, "gatepass: GATEPASS_HEADLESS=yes is neither 0 nor 1"},
      {"0", "xterm", 25, 80, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.term + " " + std::to_string(c.columns));
    int master = -1;
    winsize size{c.rows, c.columns, 0, 0};
    pid_t door = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(door, 0);
    if (door == 0) {
      setenv("TERM", c.term, 1);
      setenv("GATEPASS_HEADLESS", c.value, 1);
      unsetenv("GATEPASS_LINE");
      SysopTerminal terminal = OpenSysopTerminal();
      CellScreen screen;
      screen.Print("drawn");
      terminal.renderer->Present(screen);
      const bool headless = terminal.keyboard->Fd() < 0 && terminal.keyboard->ReadKey().empty();
      terminal.renderer->Shutdown();
      _exit(headless ? 1 : 0);
    }
    const std::string seen = Drain(master, 1000);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.headless ? 1 : 0);
    if (c.said == nullptr) {
      EXPECT_EQ(seen, "") << "the terminal was written to";
    } else if (c.headless) {
      EXPECT_EQ(seen.find("\x1b"), std::string::npos) << seen;
      EXPECT_NE(seen.find(c.said), std::string::npos) << seen;
    } else {
      EXPECT_NE(seen.find("drawn"), std::string::npos) << "the sysop's screen was not drawn";
    }
    close(master);
  }
}

// A 60x20 terminal: the sysop's screen would be cut, so the door says so and
// leaves the terminal alone; resized to 80x25 it is drawn again and its keys
// read.
TEST(SysopTerminal, TooSmallRunsHeadlessUntilResized) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int master = -1;
  winsize small{20, 60, 0, 0};
  pid_t door = forkpty(&master, nullptr, nullptr, &small);
  ASSERT_GE(door, 0);
  if (door == 0) {
    close(report[0]);
    setenv("TERM", "xterm", 1);
    unsetenv("GATEPASS_LINE");
    SysopTerminal terminal = OpenSysopTerminal();
    CellScreen screen;
    screen.Print("HELLO");
    terminal.renderer->Present(screen);
    const char headless = terminal.keyboard->Fd() < 0 ? 'h' : 'd';
    if (write(report[1], &headless, 1) != 1) _exit(91);
    for (int i = 0; i < 500; ++i) {  // the parent resizes meanwhile
      terminal.renderer->Present(screen);
      std::string key = terminal.keyboard->ReadKey();
      if (!key.empty()) {
        if (write(report[1], key.data(), 1) != 1) _exit(92);
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(93);
  }
  close(report[1]);
  char byte = 0;
  ASSERT_TRUE(ReadExactly(report[0], &byte, 1));
  EXPECT_EQ(byte, 'h');
  const std::string said = Drain(master, 200);
  EXPECT_NE(said.find("gatepass: the terminal is 60x20, smaller than the sysop's 80x25 screen"),
            std::string::npos)
      << said;
  // Whatever curses wrote, the message stands on the terminal's own screen:
  // nothing drew after it.
  EXPECT_EQ(said.find("HELLO"), std::string::npos);

  winsize full{25, 80, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &full), 0);
  const std::string redrawn = Drain(master, 500);
  EXPECT_NE(redrawn.find("HELLO"), std::string::npos) << redrawn;
  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_TRUE(ReadExactly(report[0], &byte, 1));
  EXPECT_EQ(byte, 'k');
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(report[0]);
  close(master);
}

// 80x24 is enough for the door: it draws and reads keys. There End is the
// renderer's own (it steps the one status row) and never reaches the door;
// on 80x25 End is an ordinary extended key as before.
TEST(SysopTerminal, OnTwentyFourRowsEndStaysWithTheRenderer) {
  struct Case {
    unsigned short rows;
    std::string first_key;
  };
  const Case cases[] = {{24, "k"}, {25, std::string("\0\x4f", 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int master = -1;
    winsize size{c.rows, 80, 0, 0};
    pid_t door = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(door, 0);
    if (door == 0) {
      close(report[0]);
      setenv("TERM", "xterm", 1);
      unsetenv("GATEPASS_LINE");
      SysopTerminal terminal = OpenSysopTerminal();
      if (terminal.keyboard->Fd() < 0) _exit(90);
      CellScreen screen;
      screen.Locate(24, 1);
      screen.Print("FIRST");
      screen.Locate(25, 1);
      screen.Print("SECOND");
      terminal.renderer->Present(screen);
      if (write(report[1], "r", 1) != 1) _exit(91);
      for (int i = 0; i < 500; ++i) {
        terminal.renderer->Present(screen);
        std::string key = terminal.keyboard->ReadKey();
        if (!key.empty()) {
          const char length = static_cast<char>(key.size());
          if (write(report[1], &length, 1) != 1) _exit(92);
          if (write(report[1], key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
            _exit(93);
          }
          _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      _exit(94);
    }
    close(report[1]);
    char byte = 0;
    ASSERT_TRUE(ReadExactly(report[0], &byte, 1));
    const std::string drawn = Drain(master, 200);
    EXPECT_NE(drawn.find("FIRST"), std::string::npos) << drawn;
    // 24 rows: the second status row is not drawn until End asks for it.
    EXPECT_EQ(drawn.find("SECOND") != std::string::npos, c.rows == 25) << drawn;
    ASSERT_EQ(write(master, "\x1bOF", 3), 3);  // xterm's End
    if (c.rows == 24) {
      const std::string stepped = Drain(master, 300);
      EXPECT_NE(stepped.find("SECOND"), std::string::npos) << stepped;
    }
    ASSERT_EQ(write(master, "k", 1), 1);
    char length = 0;
    ASSERT_TRUE(ReadExactly(report[0], &length, 1));
    std::string got(static_cast<size_t>(length), '\0');
    ASSERT_TRUE(ReadExactly(report[0], got.data(), got.size()));
    EXPECT_EQ(got, c.first_key);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
    close(master);
  }
}

}  // namespace
}  // namespace gatepass::console
