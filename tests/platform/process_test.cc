#include "src/platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "src/platform/files.h"
#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

volatile sig_atomic_t g_hangups = 0;

void CountHangup(int) { g_hangups = g_hangups + 1; }

// Stands for the line and the terminal being put back at a kill.
void TellRestored() { [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, "restored\n", 9); }

// Each case runs in a child of its own (a death test), since the handlers are
// the process's. The exit code last set is 62; a child that survives both
// kills, or the first one when it should not, ends with another code.
TEST(KillModeDeathTest, AFirstKillEndsTheDoorOnlyWhenItHoldsNothing) {
  struct Case {
    const char* name;
    KillMode mode;
    int signal;
    bool survives_first;
    int hangups;  // the line's hang-up notice raised by the first kill
  };
  const Case cases[] = {
      {"start-up or written back: at once", KillMode::kEndAtOnce, SIGTERM, false, 0},
      {"holding a caller: a hang-up", KillMode::kHangUp, SIGTERM, true, 1},
      {"holding a caller, kill -INT: a hang-up", KillMode::kHangUp, SIGINT, true, 1},
      {"leaving: only noted", KillMode::kLeaving, SIGTERM, true, 0},
      {"leaving, SIGQUIT: only noted", KillMode::kLeaving, SIGQUIT, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          signal(SIGHUP, CountHangup);
          AddKillRestore(&TellRestored);
          InstallEndSignals();
          SetExitCode(62);
          SetKillMode(c.mode);
          raise(c.signal);
          if (!c.survives_first) _exit(1);
          if (!EndRequested()) _exit(2);
          if (g_hangups != c.hangups) _exit(3);
          raise(c.signal);  // a second kill always ends the door at once
          _exit(4);
        },
        ::testing::ExitedWithCode(62), "restored");
  }
}

TEST(KillModeDeathTest, AFileSizeLimitFailsTheWriteAndNeverKillsTheDoor) {
  EXPECT_EXIT(
      {
        testing::ScopedTempDir dir;
        InstallEndSignals();
        rlimit small{};
        small.rlim_cur = small.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        const Status status = WriteFileAtomic("DOOR.SYS", std::string(10000, 'n'));
        _exit(status.error == kErrDiskFull ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The kernel is asked for a SIGHUP when the parent dies; while the parent the
// program started with is alive, nothing else happens.
TEST(HangUpWhenParentDies, AskedOfTheKernelAndQuietWhileTheParentLives) {
  g_hangups = 0;
  struct sigaction old {};
  struct sigaction count {};
  count.sa_handler = CountHangup;
  sigemptyset(&count.sa_mask);
  sigaction(SIGHUP, &count, &old);
  HangUpWhenParentDies();
  int asked = 0;
  ASSERT_EQ(prctl(PR_GET_PDEATHSIG, &asked), 0);
  EXPECT_EQ(asked, SIGHUP);
  EXPECT_EQ(g_hangups, 0);
  prctl(PR_SET_PDEATHSIG, 0);
  sigaction(SIGHUP, &old, nullptr);
}

// A death test's child has another parent than the one this program started
// with, as a door has whose board died before it asked to be told: the
// hang-up comes at once. (A forked child, not a fresh run of the program:
// that one would start with the test as its parent.)
TEST(HangUpWhenParentDiesDeathTest, AParentAlreadyGoneIsAHangUpAtOnce) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        g_hangups = 0;
        signal(SIGHUP, CountHangup);
        HangUpWhenParentDies();
        _exit(g_hangups == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(ScopedEnvironment, SetsTheValueForItsLifeThenPutsBackWhatWasThere) {
  unsetenv("GATEPASS_TEST_VARIABLE");
  {
    ScopedEnvironment outer("GATEPASS_TEST_VARIABLE", "outer");
    {
      ScopedEnvironment inner("GATEPASS_TEST_VARIABLE", "inner");
      EXPECT_EQ(GetEnv("GATEPASS_TEST_VARIABLE"), "inner");
    }
    EXPECT_EQ(GetEnv("GATEPASS_TEST_VARIABLE"), "outer");
  }
  EXPECT_EQ(std::getenv("GATEPASS_TEST_VARIABLE"), nullptr);
}

}  // namespace
}  // namespace gatepass::platform
