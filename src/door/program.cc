#include "src/door/program.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "src/console/sysop_console.h"
#include "src/console/terminal.h"
#include "src/door/call_history.h"
#include "src/door/config_check.h"
#include "src/door/console_command.h"
#include "src/door/door_start.h"
#include "src/door/history_report.h"
#include "src/door/navigation.h"
#include "src/door/usage.h"
#include "src/line/line.h"
#include "src/lintel/framework.h"
#include "src/platform/clock.h"
#include "src/platform/commands.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

int RefuseLocalRun(const std::string& problem) {
  const std::string line = "gatepass: a local test run needs the sysop's screen and keys, and " +
                           problem + "; run it in a terminal (TERM set, 80x24 or larger)\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

}  // namespace

int RunDoor(int argc, char** argv) {
  const std::vector<std::string> words = CommandWords(argc, argv);
  // A sysop asking for the usage or the version gets it before the door
  // touches the terminal, the line or any file.
  if (std::optional<std::string> text = SelfDescription(words)) {
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (std::optional<std::string> slip = CommandLineSlip(words)) {
    std::fputs(slip->c_str(), stderr);
    return kUsageExitStatus;
  }
  // The call history is read, not written, by a sysop asking for it.
  if (std::optional<int> status = RunHistoryCommand(words)) {
    return *status;
  }
  // A sysop asking for a node's console is a client of the door running
  // there, not a door.
  if (std::optional<int> status = RunConsoleCommand(words)) {
    return *status;
  }
  // The set-up check reads what a call reads, in trial runs, and reports: it
  // needs none of the services a call installs below.
  if (std::optional<std::string> check = CheckCommandLine(words)) {
    const CheckReport report = CheckSetUp(*check);
    std::fputs(report.text.c_str(), stdout);
    if (std::fflush(stdout) != 0) return 1;
    return report.problems.empty() ? 0 : 1;
  }

  // A local test run has no caller but the sysop: without the sysop's
  // screen and keys nobody could answer it, so it does not start.
  std::string command_line;
  for (const std::string& word : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += word;
  }
  if (lintel::LocalRunIn(command_line)) {
    const std::string problem = console::SysopTerminalProblem();
    if (!problem.empty()) return RefuseLocalRun(problem);
  }

  static platform::SystemClock clock;
  static std::unique_ptr<line::Line> line = line::MakeSystemLine();
  // With the line's SIGHUP handler in place: a board that dies hangs the
  // call up.
  platform::HangUpWhenParentDies();
  // What a killed transfer leaves running (its sender) comes back to the
  // door, which ends it.
  platform::AdoptCommandOrphans();
  static console::SysopTerminal terminal = console::OpenSysopTerminal();

  static platform::SystemCommandRunner commands;
  // The console that sysops attach to from other terminals, over the door's
  // own terminal (or none); it listens once start-up knows the node.
  static console::SysopConsole console(*terminal.keyboard, *terminal.renderer, commands);
  services::InstallServices(services::Services{&clock, line.get(), &console.keyboard(),
                                               &console.renderer(), &console.commands()});
  // Every end of the program passes here: give the sysop's terminal back,
  // then write the call's history line, whatever ended the call, after
  // everything the board reads is in place.
  platform::SetEndHook([](int exit_code) {
    services::Platform().line->Flush();
    services::Platform().renderer->Shutdown();
    FinishCall(exit_code);
  });
  BeginCall();
  StartDoor(command_line);
  RunDoorSession(Screen::kChoice);
}

}  // namespace gatepass::door
