#include "src/platform/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/platform/setup_probes.h"
#include "src/platform/wait_companion.h"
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With a standard error that is neither a terminal nor the caller's line (a
// board's log file), what the command says there reaches it, and a program
// missing from PATH is named; with standard error on the caller's line,
// nothing reaches the caller but what the command sends it.
TEST(SystemCommandRunner, WhatTheCommandSaysOnStandardErrorReachesTheDoorsOwn) {
  testing::ScopedTempDir dir;
  struct Case {
    const char* command;
    bool stderr_is_line;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"echo why-it-failed >&2; exit 1", false, {"why-it-failed\n"}},
      {"no-such-transfer-driver-here portx 3F8,4",
       false,
       {"gatepass: no-such-transfer-driver-here is not on PATH (",
        "): the command cannot start: no-such-transfer-driver-here portx 3F8,4\n", "not found"}},
      {"echo why-it-failed >&2; no-such-transfer-driver-here", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    LinePair line;
    const int log = open("door.err", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    const int saved = dup(STDERR_FILENO);
    dup2(c.stderr_is_line ? line.door() : log, STDERR_FILENO);
    SystemCommandRunner runner;
    const int status = runner.Run(c.command, line.door(), line.door());
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_NE(status, 0);
    const std::string said = ReadAll("door.err");
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << said;
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(line.CallerReads(), "");
    // The same words are kept for the sysop's screen, once.
    const std::string kept = runner.TakeCommandErrors();
    for (const std::string& part : c.said) EXPECT_NE(kept.find(part), std::string::npos) << kept;
    if (c.said.empty()) {
      EXPECT_EQ(kept, "");
    }
    EXPECT_EQ(runner.TakeCommandErrors(), "");
    close(log);
  }
}

// A command's standard error on the sysop's terminal would draw over the
// door's screen: it is kept for the door to show instead. A headless door
// (GATEPASS_HEADLESS=1) has no sysop's terminal: a terminal as its standard
// error is the board's, a log like any other, and gets the words as a log
// file would.
TEST(SystemCommandRunner, TheCommandsWordsReachATerminalOnlyWhenItIsALog) {
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "the sysop's terminal");
    testing::ScopedTempDir dir;
    ScopedEnvironment setting("GATEPASS_HEADLESS", headless ? "1" : "0");
    LinePair line;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int saved = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    SystemCommandRunner runner;
    const int status = runner.Run("echo no-sender >&2; exit 2", line.door(), line.door());
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(runner.TakeCommandErrors(), "no-sender\n");
    pollfd p{master, POLLIN, 0};
    if (headless) {
      char got[64] = {};
      ASSERT_EQ(poll(&p, 1, 1000), 1);
      EXPECT_GT(read(master, got, sizeof got - 1), 0);
      EXPECT_NE(std::string(got).find("no-sender"), std::string::npos) << got;
    } else {
      EXPECT_EQ(poll(&p, 1, 100), 0) << "the command wrote on the sysop's terminal";
    }
    close(master);
    close(slave);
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

// Gone: no such process, or dead and only waiting for its new parent to reap
// it. A kill takes effect a moment after it is sent, so this waits a little.
bool ProcessGone(pid_t pid) {
  for (int tries = 0; tries < 50; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

pid_t StrayPid() {
  std::ifstream file("stray.pid");
  pid_t pid = 0;
  file >> pid;
  return pid;
}

// The caller hangs up in the middle of a transfer whose programs ignore the
// hang-up: the command and what it started are killed within the grace, and
// the door is back well inside two seconds.
TEST(SystemCommandRunner, AHangUpEndsTheCommandAndEverythingItStarted) {
  testing::ScopedTempDir dir;
  LinePair line;
  SystemCommandRunner runner;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shutdown(line.fds[1], SHUT_RDWR);
  });
  const auto start = std::chrono::steady_clock::now();
  const int status =
      runner.Run("trap '' HUP; sleep 30 & echo $! > stray.pid; while :; do sleep 1; done",
                 line.door(), line.door());
  const auto took = std::chrono::steady_clock::now() - start;
  caller.join();
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_LT(took, std::chrono::milliseconds(300 + 2000));
  const pid_t stray = StrayPid();
  ASSERT_GT(stray, 0);
  EXPECT_TRUE(ProcessGone(stray));
}

// The transfer driver runs its sender in a process group of its own, which a
// hang-up that kills the driver does not reach. The door adopts what its
// commands leave behind and ends it. In a child process: adopting is the
// process's, for good.
TEST(SystemCommandRunnerDeathTest, WhatACommandStartedInAGroupOfItsOwnEndsWithIt) {
  EXPECT_EXIT(
      {
        AdoptCommandOrphans();
        testing::ScopedTempDir dir;
        LinePair line;
        SystemCommandRunner runner;
        std::thread caller([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          shutdown(line.fds[1], SHUT_RDWR);
        });
        runner.Run(
            "setsid sh -c 'trap \"\" HUP TERM; echo $$ > stray.pid; while :; do sleep 1; done' & "
            "trap '' HUP; while :; do sleep 1; done",
            line.door(), line.door());
        caller.join();
        const pid_t stray = StrayPid();
        if (stray <= 0) _exit(10);
        if (ProcessGone(stray)) _exit(0);
        kill(-stray, SIGKILL);  // it holds the death test's pipe open
        _exit(11);
      },
      ::testing::ExitedWithCode(0), "");
}

// A command that does end on the hang-up is told with SIGHUP, as a modem line
// would tell it, and its status says so.
TEST(SystemCommandRunner, AHangUpReachesTheCommandAsSighup) {
  LinePair line;
  SystemCommandRunner runner;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shutdown(line.fds[1], SHUT_RDWR);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Run("exec sleep 30", line.door(), line.door()), 128 + SIGHUP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200 + 1000));
  caller.join();
}

// The shell that runs the driver ends at once on the hang-up; the driver
// behind it needs a moment to end its sender and log the lost line, and gets
// it before anything of the group is killed.
TEST(SystemCommandRunner, AfterAHangUpTheRestOfTheGroupMayFinishItsLog) {
  testing::ScopedTempDir dir;
  LinePair line;
  SystemCommandRunner runner;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shutdown(line.fds[1], SHUT_RDWR);
  });
  const auto start = std::chrono::steady_clock::now();
  runner.Run(
      "sh -c 'trap \"sleep 0.3; echo L > driver.log; exit 1\" HUP; "
      "while :; do sleep 0.05; done'",
      line.door(), line.door());
  const auto took = std::chrono::steady_clock::now() - start;
  caller.join();
  EXPECT_EQ(dir.Read("driver.log"), "L\n");
  EXPECT_LT(took, std::chrono::milliseconds(200 + 2000));
}

TEST(SystemCommandRunner, NothingACommandLeftRunningOutlivesIt) {
  testing::ScopedTempDir dir;
  LinePair line;
  SystemCommandRunner runner;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Run("sleep 30 & echo $! > stray.pid", line.door(), line.door()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const pid_t stray = StrayPid();
  ASSERT_GT(stray, 0);
  EXPECT_TRUE(ProcessGone(stray));
}

// The pids a command's processes wrote to `name`, one a line.
std::vector<pid_t> PidsIn(const std::string& name) {
  std::ifstream file(name);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; file >> pid;) pids.push_back(pid);
  return pids;
}

// Waits at most `ms` for every one of `pids` to be gone (or a zombie).
bool AllGoneWithin(const std::vector<pid_t>& pids, int ms) {
  const int64_t deadline = MonotonicMs() + ms;
  for (pid_t pid : pids) {
    while (!ProcessGone(pid)) {
      if (MonotonicMs() >= deadline) return false;
    }
  }
  return true;
}

// Everything a transfer started, however it got away (a plain background
// job, a new session, a double fork, a process deaf to hang-ups and kills),
// ends when the door is killed with SIGKILL, which the door cannot act on.
TEST(SystemCommandRunner, ASigkilledDoorLeavesNothingOfTheCommand) {
  testing::ScopedTempDir dir;
  LinePair line;
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    AdoptCommandOrphans();
    SystemCommandRunner runner;
    runner.Run(R"(sh -c 'echo $$ >> pids; exec sleep 30' &
setsid sh -c 'echo $$ >> pids; exec sleep 30' &
sh -c "sh -c 'echo \$\$ >> pids; exec sleep 30' &"
setsid sh -c 'trap "" HUP TERM; echo $$ >> pids; while :; do sleep 1; done' &
echo $$ >> pids; trap '' HUP TERM; while :; do sleep 1; done)",
               line.door(), line.door());
    _exit(0);
  }
  const int64_t deadline = MonotonicMs() + 5000;
  while (PidsIn("pids").size() < 5 && MonotonicMs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<pid_t> pids = PidsIn("pids");
  EXPECT_EQ(pids.size(), 5u);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  const int64_t killed = MonotonicMs();
  const bool gone = AllGoneWithin(pids, 2000);
  EXPECT_TRUE(gone) << "left after 2 s";
  std::printf("the command's %zu processes gone %lld ms after the door's SIGKILL\n", pids.size(),
              static_cast<long long>(MonotonicMs() - killed));
  if (!gone) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
  }
}

// On a machine with 3,000 other processes, a command leaves a chain of 30
// processes, each in a session of its own and each the parent of the next,
// whose last one forks a successor every millisecond and exits, and a second
// such hopper: when the command ends, the door ends every one of them, as
// deep and as fast as they go, and is back soon.
TEST(SystemCommandRunner, AFastForkChainEndsWithTheCommandOnABusyMachine) {
  if (FindOnPath("python3").empty()) GTEST_SKIP() << "python3 is not on PATH";
  testing::ScopedTempDir dir;
  std::vector<pid_t> others;
  for (int i = 0; i < 3000; ++i) {
    const pid_t other = fork();
    if (other == 0) {
      pause();
      _exit(0);
    }
    if (other < 0) break;
    others.push_back(other);
  }
  EXPECT_EQ(others.size(), 3000u);
  dir.Write("chain.py", R"(import os, sys, time
out = open("chain.pids", "a", buffering=1)
for level in range(int(sys.argv[1]) - 1):
    out.write("%d\n" % os.getpid())
    if os.fork() > 0:
        while True:
            time.sleep(1)
    os.setsid()
while True:
    out.write("%d\n" % os.getpid())
    time.sleep(0.001)
    if os.fork() > 0:
        os._exit(0)
    os.setsid()
)");
  LinePair line;
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    AdoptCommandOrphans();
    SystemCommandRunner runner;
    runner.Run("python3 chain.py 30 & python3 chain.py 1 & sleep 0.5", line.door(), line.door());
    _exit(0);
  }
  const int64_t started = MonotonicMs();
  int status = 0;
  waitpid(door, &status, 0);
  const int64_t ended = MonotonicMs();
  const std::vector<pid_t> pids = PidsIn("chain.pids");
  EXPECT_GT(pids.size(), 20u);  // it did hop
  // Nothing more is written once the chain is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PidsIn("chain.pids").size(), pids.size()) << "the chain still hops";
  EXPECT_TRUE(AllGoneWithin(pids, 100));
  std::printf("the door was back %lld ms after the command started (0.5 s), %zu hops\n",
              static_cast<long long>(ended - started), pids.size());
  EXPECT_LT(ended - started, 500 + 2000);
  for (pid_t other : others) kill(other, SIGKILL);
  for (pid_t other : others) waitpid(other, nullptr, 0);
  // A chain that got away is hunted down, so that it does not outlive the test.
  for (size_t seen = 0; seen != PidsIn("chain.pids").size();) {
    const std::vector<pid_t> now = PidsIn("chain.pids");
    seen = now.size();
    for (pid_t pid : now) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

volatile sig_atomic_t g_door_saw_hangup = 0;

// A SIGHUP while the door waits ends the command first, then reaches the
// door's own hang-up handling (its carrier watch).
TEST(SystemCommandRunner, ASighupToTheDoorEndsTheCommandAndIsPassedOn) {
  struct sigaction door {
  }, old{};
  door.sa_handler = [](int) { g_door_saw_hangup = 1; };
  sigemptyset(&door.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &door, &old), 0);
  g_door_saw_hangup = 0;
  LinePair line;
  SystemCommandRunner runner;
  std::thread bbs([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGHUP);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Run("exec sleep 30", line.door(), line.door()), 128 + SIGHUP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200 + 1000));
  bbs.join();
  EXPECT_EQ(g_door_saw_hangup, 1);
  sigaction(SIGHUP, &old, nullptr);
}

// A board or service manager stops the door in the middle of a transfer: the
// transfer ends as on a hang-up, and the door is asked to end with its
// write-back. Each case runs in a child process, since the door's kill
// handlers are the process's; the exit code last set (3) would mean the door
// ended at once, without its write-back.
TEST(SystemCommandRunnerDeathTest, AKillDuringATransferEndsItAndAsksTheDoorToEnd) {
  struct Case {
    const char* name;
    int signal;
    int kills;      // sent while the transfer runs
    bool earlier;   // one more before the transfer started
    int exit_code;  // 0: the door goes on to its own end; 3: ended at once
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 1, false, 0},
      {"kill -INT from outside", SIGINT, 1, false, 0},
      {"a kill before the transfer started", SIGTERM, 0, true, 0},
      {"a second kill", SIGTERM, 2, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          InstallEndSignals();
          SetExitCode(3);
          SetKillMode(KillMode::kHangUp);
          if (c.earlier) raise(c.signal);
          LinePair line;
          SystemCommandRunner runner;
          std::thread bbs([&c] {
            for (int i = 0; i < c.kills; ++i) {
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              kill(getpid(), c.signal);
            }
          });
          const auto start = std::chrono::steady_clock::now();
          // A transfer that ignores the hang-up's signals: only the kill ends it.
          const int status = runner.Run("trap '' TERM HUP INT; sleep 30 & wait; sleep 30",
                                        line.door(), line.door());
          const auto took = std::chrono::steady_clock::now() - start;
          bbs.join();
          // Told at once, the shell may end before its trap is set.
          if (status != 128 + SIGKILL && !(c.earlier && status == 128 + SIGTERM)) _exit(10);
          // Within a quarter of a second of the kill: a board may follow it
          // with SIGKILL that soon, and the write-back must come first.
          if (took > std::chrono::milliseconds(200 * c.kills + 240)) _exit(11);
          if (!EndRequested()) _exit(12);
          _exit(0);
        },
        ::testing::ExitedWithCode(c.exit_code), "");
  }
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

// What the door does while a command runs (serving the console, showing the
// transfer's progress) comes on time and when its descriptor has something,
// without waking the door more often than asked, and ends with the command.
TEST(SystemCommandRunner, WaitCompanionsAreServedWhileTheCommandRuns) {
  struct Ticker : WaitCompanion {
    int fd = -1;
    pid_t child = 0;
    int64_t due = -1;
    int ticks = 0;
    int reads = 0;
    bool ended = false;
    void CommandStarted(pid_t pid) override {
      child = pid;
      due = MonotonicMs() + 100;
    }
    int Fd() const override { return fd; }
    int64_t NextServiceMs() const override { return ended ? -1 : due; }
    void Service(int64_t now_ms) override {
      char byte;
      pollfd p{fd, POLLIN, 0};
      if (fd >= 0 && poll(&p, 1, 0) > 0 && read(fd, &byte, 1) == 1) ++reads;
      if (now_ms >= due) {
        ++ticks;
        due = now_ms + 100;
      }
    }
    void CommandEnded() override { ended = true; }
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Ticker ticker;
  ticker.fd = fds[0];
  Ticker outer;  // companions nest: both are served
  SystemCommandRunner runner;
  LinePair line;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  int status;
  {
    ScopedWaitCompanion install_outer(outer);
    ScopedWaitCompanion install(ticker);
    status = runner.Run("sleep 0.55", line.door(), line.door());
  }
  writer.join();
  EXPECT_EQ(status, 0);
  EXPECT_GT(ticker.child, 0);
  EXPECT_TRUE(ticker.ended);
  EXPECT_EQ(ticker.reads, 1);
  // About one tick per 100 ms of a 550 ms command.
  EXPECT_GE(ticker.ticks, 4);
  EXPECT_LE(ticker.ticks, 6);
  EXPECT_GE(outer.ticks, 4);
  EXPECT_TRUE(WaitCompanions().empty());
  // Without companions nothing is served.
  ticker.ticks = 0;
  EXPECT_EQ(runner.Run("true", line.door(), line.door()), 0);
  EXPECT_EQ(ticker.ticks, 0);
  close(fds[0]);
  close(fds[1]);
}

// A transfer has the foreground of the door's terminal while the door draws
// its progress there: on a terminal set to stop background writers, the door
// still draws and is never stopped.
TEST(SystemCommandRunnerDeathTest, ACompanionDrawsOnATerminalTheCommandHolds) {
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(2);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(3);
        termios modes{};
        tcgetattr(slave, &modes);
        modes.c_lflag |= TOSTOP;
        tcsetattr(slave, TCSANOW, &modes);
        struct Drawer : WaitCompanion {
          int tty = -1;
          int64_t due = -1;
          int drawn = 0;
          void CommandStarted(pid_t) override { due = MonotonicMs(); }
          int64_t NextServiceMs() const override { return due; }
          void Service(int64_t now_ms) override {
            if (write(tty, "x", 1) == 1) ++drawn;
            due = now_ms + 50;
          }
        } drawer;
        drawer.tty = slave;
        ScopedWaitCompanion install(drawer);
        SystemCommandRunner runner;
        const int status = runner.Run("sleep 0.3", -1, -1);
        if (status != 0) _exit(4);
        if (drawer.drawn < 3) _exit(5);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
// A command fed through pipes while the door's side reads the terminal
// itself (dsz's relay on a pseudo-terminal line): the terminal stays in the
// door's foreground, so the door's reads get the caller's bytes, not EIO.
TEST(SystemCommandRunnerDeathTest, LeaveTerminalKeepsTheTerminalReadable) {
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(2);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(3);
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave, TCSANOW, &modes);
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
        // A background read then fails at once instead of stopping the test.
        signal(SIGTTIN, SIG_IGN);
        if (write(master, "k", 1) != 1) _exit(4);
        struct Reader : WaitCompanion {
          int tty = -1;
          int64_t due = -1;
          std::string got;
          bool failed = false;
          void CommandStarted(pid_t) override { due = MonotonicMs() + 100; }
          int64_t NextServiceMs() const override { return due; }
          void Service(int64_t) override {
            char c;
            const ssize_t n = read(tty, &c, 1);
            if (n == 1) got += c;
            if (n < 0 && errno == EIO) failed = true;
            due = -1;
          }
        } reader;
        reader.tty = slave;
        ScopedWaitCompanion install(reader);
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) _exit(5);
        SystemCommandRunner runner;
        runner.LeaveTerminal();
        const int status = runner.Run("sleep 0.3", to_child[0], from_child[1]);
        if (status != 0) _exit(6);
        if (reader.failed) _exit(7);
        if (reader.got != "k") _exit(8);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gatepass::platform
