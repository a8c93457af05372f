#include "src/lintel/sysop_chat.h"

#include <cstdio>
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
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

using dropfile::State;

constexpr int kMinutesPerDay = 1440;

std::string ClockHoursMinutes(const platform::DateTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace

void SysopChat() {
  auto& s = State();
  auto& screen = console::Screen();
  auto& clock = *services::Platform().clock;

  // The chat is always shown locally, even with the display switched off.
  int16_t kept_display = s.DisplayOn;
  s.DisplayOn = dropfile::kTrue;

  const InterruptedInput kept = KeepInterruptedInput();
  const ScopedNodeScreen chat("chat");

  display::ClearScreen(0);
  platform::DateTime start = clock.Now();
  display::PrintText("Sysop CHAT active at " + ClockHoursMinutes(start), 15, 0, 0, 0, s.CursorRow,
                     s.CursorColumn, 1, 0, 0, 0);
  int start_minute = start.hour * 60 + start.minute;

  Framework().InChat = 1;
  s.CursorRow = 3;
  s.CursorColumn = 1;
  screen.Locate(s.CursorRow, s.CursorColumn);
  // Caller and sysop type into the same input line by line; only the sysop's
  // Escape, which GetInput hands back as Esc, ends the chat.
  s.InputText.clear();
  while (s.InputText != s.Esc) {
    GetInput(0, 0, 10, 0, 1, "", 11, 0, 0, 0, 1);
    screen.Locate(s.CursorRow, s.CursorColumn);
  }

  s.InputText.clear();
  display::NewLines(2);
  platform::DateTime end = clock.Now();
  display::PrintText("Sysop CHAT ended at " + ClockHoursMinutes(end), 15, 0, 0, 0, s.CursorRow,
                     s.CursorColumn, 1, 0, 0, 0);

  // Whole minutes of the clock, across midnight too.
  int chat_minutes = end.hour * 60 + end.minute - start_minute;
  if (chat_minutes < 0) chat_minutes += kMinutesPerDay;
  s.TimeAdjustMinutes = static_cast<int16_t>(s.TimeAdjustMinutes - chat_minutes);
  display::DrawStatusLine();

  Framework().InChat = 0;
  s.DisplayOn = kept_display;
  if (s.DisplayOn == 0) {
    screen.SetColor(7, 0);
    screen.SetWindow(1, 25);
    screen.Clear();
  }

  ResumeInterruptedInput(kept);
}

}  // namespace gatepass::lintel
