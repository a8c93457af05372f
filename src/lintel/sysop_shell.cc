#include "src/lintel/sysop_shell.h"

#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/interrupted_input.h"
#include "src/lintel/node_screen.h"
#include "src/lintel/sysop_keys.h"
#include "src/lintel/time_checks.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/platform/wait_companion.h"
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

// While the shell runs, the status line's clock keeps moving for whoever
// still sees the door's screen (attached sysops; the door's own terminal
// when the shell runs on an attached one), redrawn on the input loop's
// half-minute rhythm. Only the picture moves: the screen's window, cursor and
// colour, and the time accounting the status line computes, are left as the
// shell found them, for the door to take up again when it ends.
class StatusLineWhileShellRuns : public platform::WaitCompanion {
 public:
  StatusLineWhileShellRuns() { Schedule(); }
  int64_t NextServiceMs() const override { return due_ms_; }
  void Service(int64_t now_ms) override {
    (void)now_ms;
    auto& s = State();
    auto& screen = console::Screen();
    const int16_t used = s.MinutesUsed;
    const int16_t left = s.MinutesLeft;
    const int16_t help = s.StatusHelpShown;
    const int top = screen.WindowTop();
    const int bottom = screen.WindowBottom();
    const int row = screen.Row();
    const int column = screen.Column();
    const uint8_t attr = screen.Attribute();
    const bool cursor = screen.CursorVisible();
    display::DrawStatusLine();
    s.MinutesUsed = used;
    s.MinutesLeft = left;
    s.StatusHelpShown = help;
    screen.SetWindow(top, bottom);
    screen.Locate(row, column);
    screen.SetAttribute(attr);
    screen.SetCursorVisible(cursor);
    services::PresentScreen();
    Schedule();
  }

 private:
  static constexpr int kRefreshMs = 30000;
  // The next whole half minute of the door's clock.
  void Schedule() {
    const platform::DateTime now = services::Platform().clock->Now();
    const int64_t into =
        (platform::SecondsOfDay(now) * int64_t{1000} + now.millisecond) % kRefreshMs;
    due_ms_ = platform::MonotonicMs() + kRefreshMs - into;
  }
  int64_t due_ms_ = -1;
};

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
  int status = 0;
  {
    const ScopedNodeScreen shell("shell");
    StatusLineWhileShellRuns status_line;
    const platform::ScopedWaitCompanion redrawing(status_line);
    status = services.commands->RunShell();
  }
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
