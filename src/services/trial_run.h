// A trial run: a piece of the door run in a child process of its own, so that
// a step which would end the program, crash or hang is seen from outside and
// the door goes on. The configuration check reads the set-up this way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace gatepass::services {

struct TrialOutcome {
  enum class End {
    kReturned,   // the piece came back
    kEnded,      // it ended the program (EndProgram); `code` is the exit code
    kSignal,     // it was killed by signal `code` (a crash)
    kExited,     // it left by an exit of its own (a sanitizer's report);
                 // `code` is its exit status
    kTimedOut,   // it was still running at the time limit, and was killed
    kNotStarted  // no child process could be made; `code` is errno
  };
  End end = End::kNotStarted;
  int code = 0;
  // Everything TrialSend passed on, in order, also when the piece crashed.
  std::string sent;
};

// Runs `piece` in a child process whose platform services are headless: no
// sysop terminal, no keyboard, a caller's line that is never opened, and a
// clock that tells the real time but whose waits return at once, so the
// error screens' pauses cost nothing. An end of the program in the child
// runs `at_end` (which may still TrialSend) and leaves the child at once,
// with no exit handlers. A child that runs longer than `time_limit_ms` is
// killed.
TrialOutcome RunTrial(const std::function<void()>& piece, int time_limit_ms,
                      const std::function<void()>& at_end = {});

// Inside a trial: passes `text` to the parent at once (so that it survives a
// crash that follows). Outside a trial it does nothing.
void TrialSend(std::string_view text);

}  // namespace gatepass::services
