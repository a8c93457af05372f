#include "src/display/output.h"

#include <algorithm>
#include <string>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/display/markup.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/services/services.h"

namespace gatepass::display {

namespace {

constexpr char kEsc[] = "\x1b";
constexpr char kCrLf[] = "\r\n";
constexpr char kBell = '\x07';
constexpr int kLastOutputRow = 23;
constexpr int kColumns = 80;
constexpr uint8_t kConsoleResetColour = 0x07;

// The console device's own colour: what the last ANSI sequence written to it
// left. An ANSI caller's terminal carries its colour from one print to the
// next the same way, so the sysop sees what the caller sees, while the
// driver's white on black (set after every print for local echo) stays out of
// the ANSI stream.
uint8_t console_colour = kConsoleResetColour;

// Writes `bytes` through the console device at (row, column) of the local
// screen. The DOS console write ended with a line end, which only moved the
// cursor a row down before the next placement; it is left out because here
// the console scrolls inside the output window, and a line end on row 23 would
// scroll the caller's view away.
void WriteConsole(int row, int column, std::string_view bytes) {
  console::CellScreen& screen = console::Screen();
  const uint8_t driver_colour = screen.Attribute();
  screen.Locate(row, column);
  screen.SetAttribute(console_colour);
  console::ConsoleDevice().Write(bytes);
  console_colour = screen.Attribute();
  screen.SetAttribute(driver_colour);
}

bool Remote() { return dropfile::State().LocalMode == 0; }
bool DisplayOn() { return dropfile::State().DisplayOn == dropfile::kTrue; }

int16_t Clamp(int value, int low, int high) {
  return static_cast<int16_t>(std::clamp(value, low, high));
}

// ClearMidLine and ClearToEol: blank with `blanking` at (row, column) locally
// and for a remote caller, then leave both cursors at the shared position.
void ClearCells(int16_t row, int16_t column, int16_t bg, const std::string& blanking) {
  dropfile::DoorState& state = dropfile::State();
  const std::string sequence = ColourSequence(15, bg) + blanking;
  if (DisplayOn()) WriteConsole(row, column, sequence);
  if (Remote()) {
    PrintText("", 0, 0, 0, 0, row, column, 0, 0, 0, 0);
    services::KitSend(sequence);
  }
  PrintText("", 0, 0, 0, 0, state.CursorRow, state.CursorColumn, 0, 0, 0, 0);
  console::Screen().Locate(state.CursorRow, state.CursorColumn);
}

}  // namespace

void ResetConsoleColour() { console_colour = kConsoleResetColour; }

void PrintText(std::string_view text, int16_t fg, int16_t bg, int16_t blink, int16_t beep,
               int16_t row, int16_t column, int16_t newline, int16_t centre, int16_t letter_case,
               int16_t markup) {
  dropfile::DoorState& state = dropfile::State();
  if (row != 0) state.CursorRow = row;
  if (column != 0) state.CursorColumn = column;

  std::string cased;
  if (letter_case == 1) cased = dropfile::UpperCase(text);
  if (letter_case == -1) cased = dropfile::LowerCase(text);
  const std::string_view body = letter_case == 1 || letter_case == -1 ? cased : text;

  // The plain copy, and which markup pairs up (counted on the text alone: the
  // colour sequence in front of the coloured copy holds no markup).
  const bool translate = markup != 0 && state.SkipMarkup == 0;
  std::string plain = markup != 0 ? StripMarkupPrefixes(body) : std::string(body);
  MarkupCount count;
  if (translate) {
    count = CountMarkup(body);
    RemovePairedMarkup(plain, count);
  }

  state.CursorRow = Clamp(state.CursorRow, 1, kLastOutputRow);
  state.CursorColumn = Clamp(state.CursorColumn, 1, kColumns);
  if (centre == 1 && plain.size() <= static_cast<size_t>(kColumns)) {
    const int pad = kColumns - static_cast<int>(plain.size());
    state.CursorColumn = static_cast<int16_t>(pad > 1 ? pad / 2 : 1);
  }

  // The caller's copy is put together in one string: the position, the
  // coloured copy (or the plain one) and the reset.
  std::string out;
  if (state.AnsiDetected == dropfile::kTrue) {
    out = std::string(kEsc) + "[" + std::to_string(state.CursorRow) + ";" +
          std::to_string(state.CursorColumn) + "f";
    // Room for the longest coloured copy, the reset and a bell.
    out.reserve(out.size() + 20 + body.size() + count.pairs * kMaxPairGrowth + 5);
    if (state.UserAnsi == dropfile::kTrue) {
      // Blinking rewrites only the leading sequence of the coloured copy.
      std::string sequence = ColourSequence(fg, bg);
      if (blink != 0) MakeBlink(sequence, fg);
      out += sequence;
      if (translate) {
        AppendTranslatedMarkup(out, body, count, fg, bg, blink);
      } else {
        out.append(body);
      }
    } else {
      out += plain;
    }
    out += kEsc;
    out += "[0m";
  } else {
    // A caller without ANSI gets neither placement nor centring: the text goes
    // on wherever that terminal's cursor stands.
    out = plain;
  }

  if (DisplayOn()) WriteConsole(state.CursorRow, state.CursorColumn, out);
  if (Remote()) {
    if (beep != 0) out.push_back(kBell);
    services::KitSend(out);
  }

  const size_t advanced = state.CursorColumn + std::min(plain.size(), size_t{kColumns});
  state.CursorColumn = static_cast<int16_t>(std::min(advanced, size_t{kColumns}));
  if (newline != 0) NewLines(1);

  console::Screen().SetColor(15, 0);
  state.SkipMarkup = 0;
}

void NewLines(int16_t count) {
  if (count < 1) return;
  dropfile::DoorState& state = dropfile::State();
  for (int16_t i = 0; i < count; ++i) {
    if (Remote()) services::KitSend(kCrLf);
    if (DisplayOn()) console::Screen().NewLine();
    ++state.CursorRow;
    if (state.CursorRow > kLastOutputRow) {
      // Past the bottom row the caller gets a second line end, unless the last
      // input was a bare Enter.
      if (Remote() && state.InputText != "\r") services::KitSend(kCrLf);
      state.CursorRow = kLastOutputRow;
    }
  }
  state.CursorColumn = 1;
}

void ClearScreen(int16_t bg) {
  dropfile::DoorState& state = dropfile::State();
  state.CursorRow = 1;
  state.CursorColumn = 1;
  if (bg >= 32) {
    bg = 0;
  } else if (bg >= 24) {
    bg -= 24;
  } else if (bg >= 16) {
    bg -= 16;
  } else if (bg >= 8) {
    bg -= 8;
  }
  const std::string sequence = ColourSequence(15, bg) + kEsc + "[2J";
  if (Remote()) services::KitSend(state.AnsiDetected == dropfile::kTrue ? sequence : "\f");
  if (DisplayOn()) {
    WriteConsole(1, 1, sequence);
    DrawStatusLine();
  }
}

void ClearMidLine(int16_t row, int16_t column, int16_t count, int16_t bg) {
  // A negative count blanks nothing rather than failing.
  if (row < 1 || row > kLastOutputRow || column < 1 || column > kColumns || count < 0 ||
      column + count > kColumns) {
    return;
  }
  ClearCells(row, column, bg, std::string(count, ' '));
}

void ClearToEol(int16_t row, int16_t column, int16_t bg) {
  if (row < 1 || row > kLastOutputRow || column < 1 || column > kColumns) return;
  ClearCells(row, column, bg, std::string(kEsc) + "[0K");
}

}  // namespace gatepass::display
