#include "src/lintel/time_checks.h"

#include <algorithm>
#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/call_end.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int16_t kDefaultKeyboardTimeout = 300;

// "Keyboard timeout after 5.0 minutes . . .": whole minutes with the leading
// blank of a signed number, then the rest of the time in hundredths of a
// minute.
std::string KeyboardTimeoutMessage(int16_t timeout_seconds) {
  int hundredths = static_cast<int>(dropfile::RoundHalfEven((timeout_seconds % 60) * 100 / 60.0));
  return "Keyboard timeout after" + dropfile::SignedText(timeout_seconds / 60) + "." +
         std::to_string(hundredths) + " minutes . . .";
}

struct Window {
  int32_t first;
  int32_t last;
};
constexpr Window kReopenWindows[] = {{50, 55}, {110, 115}};

bool InReopenWindow(int32_t idle) {
  for (const Window& w : kReopenWindows) {
    if (idle >= w.first && idle <= w.last) return true;
  }
  return false;
}

bool ReopensIdleLine() {
  const dropfile::DoorState& state = dropfile::State();
  return state.LocalMode == 0 || state.ConnectSpeed != "LOCAL";
}

int16_t KeyboardTimeout() {
  FrameworkState& fw = Framework();
  if (fw.KeyboardTimeoutSeconds < 60) fw.KeyboardTimeoutSeconds = kDefaultKeyboardTimeout;
  return fw.KeyboardTimeoutSeconds;
}

// Silence for the keyboard time-out: since the activity time, or since an
// earlier unanswered prompt of the same menu when that is longer.
int32_t Silence(int32_t activity_seconds, int32_t now) {
  int32_t quiet = SecondsSince(activity_seconds, now);
  const int32_t since = Framework().SilenceSinceSeconds;
  if (since > 0) quiet = std::max(quiet, SecondsSince(since, now));
  return quiet;
}

// Closing and opening an idle line again clears a UART or FOSSIL driver that
// has wedged while the caller sat at a prompt; the call itself stays up
// because the close puts the line signals back as found.
void ReopenIdleLine() {
  dropfile::DoorState& state = dropfile::State();
  services::DisarmCarrierNotice();
  services::Platform().line->Close();
  services::DelaySeconds(2);
  // A line that will not open again (the device went away) has lost its
  // caller: the call ends as a carrier loss, with the record written back,
  // not as a fatal error that would drop what the caller did in the door.
  if (OpenCallerLine() == 0 && services::Platform().line->CarrierLost() == 0) {
    services::ArmCarrierNotice(&CarrierLost);
    state.LocalMode = 0;
  } else {
    CarrierLost();
  }
}

}  // namespace

int32_t SecondsNow() { return platform::SecondsOfDay(services::Platform().clock->Now()); }

int32_t SecondsSince(int32_t start, int32_t now) {
  int32_t elapsed = now - start;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // the clock passed midnight
  return elapsed;
}

void CheckTime(int32_t& activity_seconds) {
  dropfile::DoorState& state = dropfile::State();
  FrameworkState& fw = Framework();

  if (activity_seconds < 1) activity_seconds = SecondsNow();
  const int32_t now = SecondsNow();
  const int32_t idle = SecondsSince(activity_seconds, now);

  if (Silence(activity_seconds, now) > KeyboardTimeout()) {
    display::NewLines(2);
    display::PrintText(KeyboardTimeoutMessage(fw.KeyboardTimeoutSeconds), 12, 0, 0, 1, 0, 0, 1, 1,
                       0, 0);
    services::DelaySeconds(3);
    NoteCallEnd(CallEnd::kKeyboardTimeout);
    ExitDoor("Y");
  }

  if (state.MinutesLeft < 2) {
    display::NewLines(1);
    display::PrintText("Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    NoteCallEnd(CallEnd::kTimeLimit);
    ExitDoor("Y");
  }

  console::Screen().Locate(state.CursorRow, state.CursorColumn);

  if (InReopenWindow(idle) && ReopensIdleLine()) ReopenIdleLine();
}

int32_t SecondsUntilTimeCheck(int32_t activity_seconds, int32_t now) {
  if (activity_seconds < 1) activity_seconds = now;
  // The time-out ends the call in the first second the silence is longer.
  int32_t until = KeyboardTimeout() + 1 - Silence(activity_seconds, now);
  if (ReopensIdleLine()) {
    const int32_t idle = SecondsSince(activity_seconds, now);
    for (const Window& w : kReopenWindows) {
      if (idle + 1 > w.last) continue;
      until = std::min(until, std::max(w.first, idle + 1) - idle);
      break;
    }
  }
  return std::clamp(until, 1, kSecondsPerDay);
}

void CarrierLost() {
  dropfile::DoorState& state = dropfile::State();
  // A kill from outside comes this way too, as a hang-up does.
  NoteCallEnd(platform::EndRequested() ? CallEnd::kStopped : CallEnd::kHangUp);
  // The line is gone: a send below must not raise the notice into this exit
  // again.
  services::DisarmCarrierNotice();
  if (state.DisplayOn == dropfile::kTrue) {
    display::ClearScreen(0);
    console::CellScreen& screen = console::Screen();
    screen.SetColor(12, 0);
    screen.Locate(10, 20);
    screen.Print("Carrier lost ...");
    screen.SetColor(11, 0);
    screen.Print(" Loading " + state.BbsProgramName);
    screen.NewLine();
  }
  ExitDoor("N");
}

}  // namespace gatepass::lintel
