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
// door expects: the caller's line and the sysop's terminal are put back as
// they were found and the program ends with the exit code last set. The line
// and the terminal add what must be put back; `restore` runs inside the signal
// handler and does only what is safe there (tcsetattr, fcntl, write).
void InstallEndSignals();
void AddKillRestore(void (*restore)());

// Thrown only by the tests' end hook.
struct ProgramEnded {
  int exit_code;
};

// Reports a version that passes the door's "DOS 3 or later" check.
void DosVersion(int16_t& major, int16_t& minor);

// The value of an environment variable, empty when it is not set.
std::string GetEnv(const std::string& name);

}  // namespace gatepass::platform
