#include "src/lintel/input.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/call_end.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/lintel/sysop_keys.h"
#include "src/lintel/time_checks.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

using dropfile::State;

constexpr int kMaxWrappedParts = 20;
constexpr int64_t kMsPerDay = 86400000;
constexpr char kBackspace = 8;
constexpr char kCarriageReturn = 13;

// The state of one GetInput call.
struct InputCall {
  int16_t max_length;
  int32_t timeout_seconds;
  int16_t echo_fg;
  int16_t echo_bg;
  int16_t auto_enter;
  int16_t echo;

  std::array<std::string, kMaxWrappedParts> parts{};  // oldest first
  int part_count = 0;
  int wrapped_length = 0;
  int16_t start_column = 1;
  int32_t start_seconds = 0;
  // The half minute (seconds of the day / 30) whose refresh was done last.
  int32_t refreshed_half_minute = -1;
};

void PlaceLocalCursor() {
  console::Screen().Locate(State().CursorRow, State().CursorColumn);
  console::Screen().SetCursorVisible(true);
}

// Moves the shared position one cell back the way the local backspace does,
// for when the local screen is off and cannot do it for us.
void StepPositionBack() {
  auto& s = State();
  if (s.CursorColumn > 1) {
    --s.CursorColumn;
  } else if (s.CursorRow > 1) {
    --s.CursorRow;
    s.CursorColumn = console::CellScreen::kColumns;
  }
}

int TotalLength(const InputCall& call) {
  return static_cast<int>(State().InputText.size()) + call.wrapped_length;
}

void Backspace(InputCall& call) {
  auto& s = State();
  if (!s.InputText.empty()) {
    if (s.DisplayOn == dropfile::kTrue) {
      console::LocalBackspace(s.CursorRow, s.CursorColumn);
    } else {
      // The caller's cursor still moves back; keep the shared position with it
      // so that the wrap column and later positioning stay right.
      StepPositionBack();
    }
    if (s.LocalMode == 0) services::KitSend("\b \b");
    s.InputText.pop_back();
    PlaceLocalCursor();
  }
  if (s.InputText.empty() && call.part_count > 0) {
    // Back over the line end that word wrap made: the newest wrapped part
    // becomes the text being edited again, cursor behind its blank.
    const std::string& part = call.parts[call.part_count - 1];
    s.InputText = part;
    int length = static_cast<int>(part.size());
    s.CursorColumn =
        static_cast<int16_t>(call.part_count == 1 ? length + call.start_column : length + 1);
    s.CursorRow = static_cast<int16_t>(s.CursorRow - 1);
    display::PrintText("", 15, 0, 0, 0, s.CursorRow, s.CursorColumn, 0, 0, 0, 0);
    --call.part_count;
    call.wrapped_length -= length;
  }
}

// Moves the word being typed at the right edge to the next line.
void WordWrap(InputCall& call) {
  auto& s = State();
  if (s.CursorColumn < 80) return;
  // With the store of parts full the text simply runs on.
  if (call.part_count >= kMaxWrappedParts) return;
  size_t blank = s.InputText.rfind(' ');
  if (blank == std::string::npos) return;
  int i = static_cast<int>(blank) + 1;  // the part keeps its blank
  std::string tail = s.InputText.substr(i);
  call.parts[call.part_count++] = s.InputText.substr(0, i);
  call.wrapped_length += i;
  s.CursorColumn = static_cast<int16_t>(s.CursorColumn - static_cast<int>(s.InputText.size()) + i);
  s.SkipMarkup = 1;
  display::PrintText(std::string(tail.size(), ' '), call.echo_fg, call.echo_bg, 0, 0, s.CursorRow,
                     s.CursorColumn, 1, 0, 0, 0);
  s.SkipMarkup = 1;
  display::PrintText(tail, call.echo_fg, call.echo_bg, 0, 0, s.CursorRow, s.CursorColumn, 0, 0, 0,
                     0);
  s.InputText = tail;
}

// Returns true when the input ends with this character (auto-end).
bool Accept(InputCall& call, char ch, int32_t now) {
  auto& s = State();
  Framework().LastActivitySeconds = now;
  Framework().SilenceSinceSeconds = 0;
  s.SkipMarkup = 1;
  if (call.max_length > 0 && TotalLength(call) >= call.max_length && call.auto_enter == 0) {
    display::PrintText("", 15, 0, 0, 1, 0, 0, 0, 0, 0, 0);  // the bell, nothing added
    return false;
  }
  if (call.echo == 1) {
    display::PrintText(std::string(1, ch), call.echo_fg, call.echo_bg, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  s.SkipMarkup = 0;
  s.InputText.push_back(ch);
  WordWrap(call);
  return call.max_length > 0 && call.auto_enter == 1 && TotalLength(call) >= call.max_length;
}

void NormalEnd(InputCall& call) {
  auto& s = State();
  if (Framework().SuppressInputNewline == 1) {
    Framework().SuppressInputNewline = 0;
  } else {
    display::NewLines(1);
  }
  if (call.part_count > 0) {
    std::string joined;
    for (int i = 0; i < call.part_count; ++i) joined += call.parts[i];
    s.InputText = joined + s.InputText;
  }
}

constexpr int32_t kRefreshSeconds = 30;

// Whole seconds from the pass's second until a check of the loop can act
// without new input: the half-minute refresh (which also moves the time
// model on), the prompt's own time-out, the keyboard time-out and the idle
// re-open windows.
int32_t SecondsUntilNextCheck(const InputCall& call, int32_t pass_second) {
  int32_t until = kRefreshSeconds - pass_second % kRefreshSeconds;
  until = std::min(until, SecondsUntilTimeCheck(Framework().LastActivitySeconds, pass_second));
  if (call.timeout_seconds != 0) {
    const int64_t limit = std::abs(int64_t{call.timeout_seconds});
    const int64_t left = limit + 1 - SecondsSince(call.start_seconds, pass_second);
    until = static_cast<int32_t>(std::clamp<int64_t>(left, 1, until));
  }
  return until;
}

// Blocks until the line or the keyboard has input, or until the next moment
// a check of the loop can act: the start of the second it falls in, or
// sooner when the line asks to be looked at (a held byte falling due). An
// idle prompt so wakes a few times a minute instead of every second.
void WaitForInput(const InputCall& call, int32_t pass_second) {
  auto& services = services::Platform();
  const int64_t next_ms =
      (static_cast<int64_t>(pass_second) + SecondsUntilNextCheck(call, pass_second)) * 1000;
  platform::DateTime t = services.clock->Now();
  int64_t now_ms = static_cast<int64_t>(platform::SecondsOfDay(t)) * 1000 + t.millisecond;
  int64_t delta = next_ms - now_ms;
  if (delta > kMsPerDay / 2) delta -= kMsPerDay;  // midnight between pass and now
  if (delta < -kMsPerDay / 2) delta += kMsPerDay;
  const int line_ms = State().LocalMode == 0 ? services.line->WakeAfterMs() : -1;
  if (line_ms >= 0 && line_ms < delta) delta = line_ms;
  if (delta <= 0) return;
  services::BeforeWait();
  std::array<int, 2> fds{State().LocalMode == 0 ? services.line->InputFd() : -1,
                         services.keyboard->Fd()};
  services.clock->Wait(fds, static_cast<int>(delta));
}

}  // namespace

void KeyCodeOf(std::string_view key) {
  uint8_t low = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  uint8_t high = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  Framework().LastKeyCode = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

void GetInput(int16_t max_length, int32_t timeout_seconds, int16_t echo_fg, int16_t echo_bg,
              int16_t auto_enter, std::string_view prompt, int16_t prompt_fg, int16_t prompt_bg,
              int16_t prompt_row, int16_t prompt_column, int16_t echo) {
  auto& s = State();
  auto& framework = Framework();
  auto& services = services::Platform();

  InputCall call{max_length, timeout_seconds, echo_fg, echo_bg, auto_enter, echo};
  console::Screen().SetCursorVisible(true);
  s.InputText.clear();
  framework.LastActivitySeconds = SecondsNow();
  call.start_seconds = SecondsNow();
  // The half minute the call starts in counts as refreshed unless the call
  // starts on its very first second.
  call.refreshed_half_minute =
      call.start_seconds % kRefreshSeconds == 0 ? -1 : call.start_seconds / kRefreshSeconds;

  display::PrintText(prompt, prompt_fg, prompt_bg, 0, 0, prompt_row, prompt_column, 0, 0, 0, 1);
  // The first wrapped line starts behind the prompt, so backspacing into it
  // lands the cursor at its true end.
  call.start_column = s.CursorColumn;

  for (;;) {
    CheckTime(framework.LastActivitySeconds);

    int32_t now = SecondsNow();
    // The refresh moves the time model on after this pass's time checks; the
    // next pass follows at once, so that a time limit the refresh ran out
    // ends the call now rather than one refresh later.
    // A pass that begins after the half minute's second (an idle re-open's
    // delay took it) still makes that half minute's refresh.
    bool refreshed = false;
    if (now / kRefreshSeconds != call.refreshed_half_minute) {
      display::DrawStatusLine();
      call.refreshed_half_minute = now / kRefreshSeconds;
      refreshed = true;
    }

    // A kill from the board or a service manager (SIGTERM) ends the call as a
    // hang-up does, with the caller's data written back, on a line or not.
    if ((s.LocalMode == 0 && services.line->CarrierLost() != 0) || platform::EndRequested()) {
      CarrierLost();
    }
    // In a local run the sysop is the caller: a terminal that hung up (its
    // window closed) leaves nobody to wait for, so the door ends as a local
    // run ends, at once rather than at the keyboard time-out.
    if (s.LocalMode != 0 && services.keyboard->HungUp()) {
      NoteCallEnd(CallEnd::kHangUp);
      ExitDoor("N");
    }

    // One character a pass, the local key first. A caller's byte that arrives
    // together with a sysop key waits in the line for the next pass rather
    // than being dropped, so pastes and typing on both sides keep every key.
    std::string key = services.keyboard->ReadKey();
    bool remote_came = false;
    uint8_t remote = 0;
    if (key.empty() && s.LocalMode == 0) {
      remote = services.line->ReadByte();
      // A NUL from the caller reads like "nothing"; ask the kit before idling.
      remote_came = remote != 0 || services::KitCharsWaiting() > 0;
    }
    uint8_t ch = key.empty() ? remote : static_cast<uint8_t>(key[0]);

    if (ch == kBackspace) {
      Backspace(call);
    } else if (ch == kCarriageReturn) {
      NormalEnd(call);
      return;
    } else if (ch > 31) {
      // Codes above 127 are refused from either side.
      if (ch <= 127 && Accept(call, static_cast<char>(ch), now)) {
        NormalEnd(call);
        return;
      }
    }
    // Other control characters (Escape and line feed among them) and extended
    // keys add nothing to the text.

    if (!key.empty()) {
      framework.LastActivitySeconds = now;
      framework.SilenceSinceSeconds = 0;
      KeyCodeOf(key);
      if (HandleSysopKey(framework.LastKeyCode)) return;  // Escape in chat
      // A shell or chat ran inside this key (it moved the activity time on):
      // the caller sat waiting for the sysop, so the time-out starts afresh.
      if (framework.LastActivitySeconds != now) call.start_seconds = SecondsNow();
    }

    if (timeout_seconds != 0 &&
        SecondsSince(call.start_seconds, SecondsNow()) > std::abs(int64_t{timeout_seconds})) {
      s.InputText = "-1";
      return;
    }

    if (key.empty() && !remote_came && !refreshed) WaitForInput(call, now);
  }
}

namespace {

// The two pause prompts: a centred, marked-up line on row 23 for an ANSI
// caller (cleared again afterwards), a plain indented line for the others;
// then one key, not echoed.
void Pause(std::string_view ansi_prompt, const std::string& plain_prompt) {
  auto& s = State();
  if (s.CursorRow == 23) {
    display::NewLines(1);
  } else {
    display::ClearToEol(23, 1, 0);
  }
  int16_t kept_row = s.CursorRow;
  int16_t kept_column = s.CursorColumn;
  if (s.AnsiDetected == dropfile::kTrue) {
    display::PrintText(ansi_prompt, 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
  } else {
    if (s.CursorRow < 23) display::NewLines(1);
    display::PrintText(plain_prompt, 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  }
  Framework().SuppressInputNewline = 1;
  GetInput(1, 0, 10, 0, 1, "", 11, 0, 0, 0, 0);
  if (s.AnsiDetected == dropfile::kTrue) {
    display::ClearToEol(23, 1, 0);
    s.CursorRow = kept_row;
    s.CursorColumn = kept_column;
  }
}

}  // namespace

void PauseForEnter() {
  Pause(" Press (%}ENTER}) to Continue ", std::string(27, ' ') + " Press (ENTER) to Continue ");
}

void PauseOrExit() {
  Pause(" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
        std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit");
}

}  // namespace gatepass::lintel
