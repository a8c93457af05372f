/*
 * Hands pieces of code to RunTrial and checks how each ended, with which code, and what it sent
 * through TrialSend. The pieces run in a child process, so they can abort, exit or hang while the
 * test carries on.
 */
#include "src/services/trial_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::services {
namespace {

using End = TrialOutcome::End;

TEST(TrialRun, TellsHowThePieceEndedAndKeepsWhatItSent) {
  struct Case {
    const char* name;
    std::function<void()> piece;
    End end;
    // An exit code or a signal number, depending on `end`.
    int code;
    std::string sent;
  };
  const Case cases[] = {
      {"returned",
       [] {
         TrialSend("read ");
         TrialSend("fine");
       },
       End::kReturned, 0, "read fine"},
      {"ended",
       [] {
         TrialSend("before ");
         platform::SetExitCode(7);
         platform::EndProgram();
       },
       End::kEnded, 7, "before last"},
      // What was sent before a crash still arrives. (An abort, not a fault: the
      // sanitizers turn a fault into a report and an exit of their own.)
      {"crashed",
       [] {
         TrialSend("almost");
         std::abort();
       },
       End::kSignal, SIGABRT, "almost"},
      {"exited",
       [] {
         TrialSend("own exit");
         ::_exit(9);
       },
       End::kExited, 9, "own exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the "ended" case expects "last", so the third argument must run on EndProgram but not
    // after a return, an abort or a bare _exit.
    const TrialOutcome outcome = RunTrial(c.piece, 5000, [] { TrialSend("last"); });
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.sent, c.sent);
  }
}

TEST(TrialRun, KillsAPieceThatHangsAtTheTimeLimit) {
  const int64_t start = platform::MonotonicMs();
  const TrialOutcome outcome = RunTrial(
      [] {
        TrialSend("waiting");
        // pause() returns after a handled signal, so the loop keeps the piece hanging.
        for (;;) ::pause();
      },
      300);
  const int64_t took = platform::MonotonicMs() - start;
  EXPECT_EQ(outcome.end, End::kTimedOut);
  EXPECT_EQ(outcome.sent, "waiting");
  // The lower bound shows that the piece got its full time, the upper one that the kill followed
  // soon after.
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 3000);
}

TEST(TrialRun, WaitsInsideReturnAtOnceAndTheParentIsUntouched) {
  platform::SetExitCode(0);
  const int64_t start = platform::MonotonicMs();
  const TrialOutcome outcome = RunTrial(
      [] {
        // On a real clock this is 540 ticks, about 29.7 s, far past both the 5000 ms limit and the
        // 3000 ms bound below.
        DelaySeconds(30);  // an error screen's pause
        platform::SetExitCode(5);
        TrialSend("done");
      },
      5000);
  EXPECT_EQ(outcome.end, End::kReturned);
  EXPECT_EQ(outcome.sent, "done");
  EXPECT_LT(platform::MonotonicMs() - start, 3000);
  // The exit code set in the child is the child's.
  EXPECT_EQ(platform::ExitCode(), 0);
  TrialSend("outside a trial nothing happens");
}

}  // namespace
}  // namespace gatepass::services
