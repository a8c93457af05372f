#include "src/lintel/sysop_shell.h"

#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/interrupted_input.h"
#include "src/lintel/sysop_keys.h"
#include "src/lintel/time_checks.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

using dropfile::State;

// Told to the sysop alone, on the local screen, while the caller is asked to
// press Enter: the door carries on without the shell.
void ReportShellFailure() {
  auto& s = State();
  auto& screen = console::Screen();
  std::string shell = platform::GetEnv("SHELL");
  if (shell.empty()) shell = "/bin/sh";
  std::string message = "The shell " + shell + " could not be started.";
  if (message.size() > console::CellScreen::kColumns) {
    message.resize(console::CellScreen::kColumns);
  }
  screen.SetColor(12, 0);
  screen.Locate(6, 1);
  screen.Print(message);
  screen.SetColor(15, 0);
  screen.Locate(s.CursorRow, s.CursorColumn);
}

}  // namespace

void SysopShell() {
  auto& screen = console::Screen();
  auto& services = services::Platform();

  const InterruptedInput kept = KeepInterruptedInput();

  display::NewLines(1);
  display::PrintText("Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  display::NewLines(1);

  screen.SetWindow(1, 25);
  screen.Clear();
  services::BeforeWait();
  services.renderer->Suspend();
  int status = services.commands->RunShell();
  services.renderer->Resume();
  screen.Clear();

  // The time at the prompt was the sysop's, not the caller's silence.
  Framework().LastActivitySeconds = SecondsNow();

  display::ClearScreen(0);
  display::NewLines(2);
  display::PrintText("I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1, 0, 0);
  if (status == -1) ReportShellFailure();

  ResumeInterruptedInput(kept);
}

}  // namespace gatepass::lintel
