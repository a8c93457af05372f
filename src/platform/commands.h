// Running other programs: the transfer driver's command line and the sysop's
// shell. The door waits for each.
#pragma once

#include <string>
#include <string_view>

namespace gatepass::platform {

// `word` in single quotes for /bin/sh: the shell takes it as one word and acts
// on none of its characters (a DOS path keeps its backslashes).
std::string ShellQuoted(std::string_view word);

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs `command_line` through /bin/sh -c in the current directory with
  // `in_fd` and `out_fd` (the caller's line) as its standard input and output.
  // Its standard error never reaches the caller's line: it is kept for
  // TakeCommandErrors and, when the door's own standard error is not a
  // terminal, passed on there as it arrives. Returns the exit status, or -1
  // when the command could not be started.
  virtual int Run(const std::string& command_line, int in_fd, int out_fd) = 0;
  // What the last command said on its standard error (its last few kilobytes),
  // with the runner's own word when the program was not on PATH; empty when
  // it said nothing. Taking it clears it.
  virtual std::string TakeCommandErrors() { return {}; }
  // Runs $SHELL (else /bin/sh) interactively on the sysop's terminal. Returns
  // -1 when no shell could be started.
  virtual int RunShell() = 0;
};

// Makes this process the reaper of what its commands leave behind. A command
// may start programs in a process group of its own (the transfer driver runs
// its sender so); when the command is killed at a hang-up they are orphaned,
// and come to this process instead of init, so that Run ends them too. Call
// once at start-up, before any command runs.
void AdoptCommandOrphans();

class SystemCommandRunner : public CommandRunner {
 public:
  int Run(const std::string& command_line, int in_fd, int out_fd) override;
  int RunShell() override;
  std::string TakeCommandErrors() override;
  // From now on Run's commands stay in the background of the controlling
  // terminal, for a caller that goes on reading it while they run (the
  // transfer relay on a pseudo-terminal line, whose sender is on pipes):
  // a background reader of a terminal gets nothing but errors.
  void LeaveTerminal() { leaves_terminal_ = true; }

 private:
  std::string errors_;
  bool leaves_terminal_ = false;
};

}  // namespace gatepass::platform
