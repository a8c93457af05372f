// The process: exit code, the end of the program, environment and OS version.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gatepass::platform {

// Remembers the exit code (low 8 bits). However the program ends afterwards,
// this is its exit status; without a call it is 0.
void SetExitCode(int16_t code);
int ExitCode();

// Ends the program with the remembered exit code. Every "never returns" path of
// the door (exit, fatal error, carrier loss) ends here. The end hook runs first:
// the real program restores the terminal and exits; tests install a hook that
// throws ProgramEnded so a test can watch an ending.
[[noreturn]] void EndProgram();
using EndHook = std::function<void(int exit_code)>;
void SetEndHook(EndHook hook);

// A kill (SIGTERM, SIGINT, SIGQUIT) ends the door the way a BBS that stops a
// door expects. Ending at once, the caller's line and the sysop's terminal are
// put back as they were found and the program ends with the exit code last
// set. The line and the terminal add what must be put back; `restore` runs
// inside the signal handler and does only what is safe there (tcsetattr,
// fcntl, write). A file-size limit (SIGXFSZ) never ends the door: the write
// that passes it fails, and the door reports a full disk.
void InstallEndSignals();
void AddKillRestore(void (*restore)());

// What a first kill does. A second kill always ends the door at once.
enum class KillMode {
  // Start-up, a local test run, and once the caller's data is written back:
  // nothing would be lost, so the door ends at once.
  kEndAtOnce,
  // The door holds a caller's data: a board or service manager that stops it
  // with a kill must get the drop file back, so the kill is taken as a
  // hang-up. EndRequested() turns true, the line's hang-up notice is raised
  // (a send stuck on a line that no longer drains gives up), and the door
  // leaves through its carrier-loss exit at its next look.
  kHangUp,
  // The door is already leaving and writing the data back: the kill is only
  // noted, so that nothing is started again or cut in the middle.
  kLeaving,
};
void SetKillMode(KillMode mode);

// A signal that must end a wait (a kill, the line's hang-up) can arrive just
// before the wait begins, when cutting the poll short is too late. Its
// handler calls WakeWaits, which marks a descriptor that every wait of the
// system clock polls as well; the wait then returns at once. Safe inside a
// signal handler. -1 until InstallEndSignals made it.
void WakeWaits();
int WaitWakeFd();
// Empties the mark once a wait has seen it.
void ClearWaitWake();
// True once a kill has asked the door to end; ClearEndRequest is for tests.
bool EndRequested();
void ClearEndRequest();

// The caller's line's hang-up (SIGHUP), recorded by the line's handler and
// looked at by every wait. NoteLineHangup is safe inside a signal handler;
// LineHangupRaised is true once a SIGHUP has been recorded; ResetLineHangup
// clears it (for tests).
void NoteLineHangup();
bool LineHangupRaised();
void ResetLineHangup();

// A board that dies (crashed, or stopped without stopping its doors) leaves
// its door talking to a line that may stay open, and a door that carried on
// would write the drop file back long after the board stopped reading it.
// So the death of the door's parent is a hang-up: the kernel sends SIGHUP,
// which the line's hang-up watch takes as a lost carrier (the drop file is
// written back and the door ends). A parent that died between the program's
// start and this call counts at once. Call it once the SIGHUP handler is in
// place. A wrapper script that starts the door should `exec` it, so that the
// parent is the board and not the shell; the parent is, strictly, the
// board's thread that started the door.
void HangUpWhenParentDies();

// GATEPASS_HEADLESS: "1" says that whatever terminal the door's standard
// streams are on is not the sysop's (a board that hands its doors its own
// terminal); "0" or unset leaves the choice to what the streams are. Any
// other value counts as "1" and `problem` names it.
struct HeadlessSetting {
  bool headless = false;
  std::string problem;
};
HeadlessSetting ReadHeadlessSetting();

// Thrown only by the tests' end hook.
struct ProgramEnded {
  int exit_code;
};

// Reports a version that passes the door's "DOS 3 or later" check.
void DosVersion(int16_t& major, int16_t& minor);

// The value of an environment variable, empty when it is not set.
std::string GetEnv(const std::string& name);

// Sets an environment variable for as long as the object lives, then puts back
// what was there (or unsets it): a value meant for the programs the door runs
// meanwhile, not for the rest of the door.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_value_;
  bool had_value_ = false;
};

}  // namespace gatepass::platform
