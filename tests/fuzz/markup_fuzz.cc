// libFuzzer target for the colour markup: a line of a screen file or a
// configured text, printed as the door prints it. The first bytes choose the
// colours, blink, beep, position, centring, letter case and what kind of
// caller the line goes to; the rest is the text.
//
// Checked on every input, besides the sanitizers:
// - for a text without prefixes ("*", "%") or escapes of its own, the plain
//   copy is exactly the visible text of the coloured copy: both lose the same
//   marker characters, so a plain caller reads what an ANSI caller sees;
// - printing keeps the shared position on the output rows (1..23, 1..80),
//   leaves the local cursor inside the output window and never touches the
//   two status rows below it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/display/markup.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/platform/clock.h"
#include "src/services/services.h"

namespace {

using gatepass::dropfile::State;
namespace display = gatepass::display;
namespace console = gatepass::console;
namespace platform = gatepass::platform;
namespace services = gatepass::services;

constexpr int kStatusRow = 24;
constexpr uint8_t kStatusAttr = 0x1e;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The coloured copy without its colour sequences (ESC [ digits and ; m).
std::string Visible(const std::string& coloured) {
  std::string visible;
  for (size_t i = 0; i < coloured.size(); ++i) {
    if (coloured[i] == '\x1b' && i + 1 < coloured.size() && coloured[i + 1] == '[') {
      size_t end = coloured.find('m', i + 2);
      Check(end != std::string::npos);
      i = end;
      continue;
    }
    visible.push_back(coloured[i]);
  }
  return visible;
}

void Setup() {
  static platform::ManualClock clock;
  services::InstallServices(services::Services{&clock});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  FuzzedDataProvider in(bytes, size);
  const auto fg = in.ConsumeIntegralInRange<int16_t>(-2, 33);
  const auto bg = in.ConsumeIntegralInRange<int16_t>(-2, 9);
  const uint16_t flags = in.ConsumeIntegral<uint16_t>();
  const auto row = in.ConsumeIntegralInRange<int16_t>(-1, 30);
  const auto column = in.ConsumeIntegralInRange<int16_t>(-1, 95);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const int16_t blink = flags & 1;
  const int16_t letter_case = static_cast<int16_t>(((flags >> 1) & 3) - 1);  // -1, 0, 1, 2

  State() = gatepass::dropfile::DoorState{};
  State().UserAnsi = (flags & 8) ? 0 : -1;
  State().AnsiDetected = (flags & 16) ? 0 : -1;
  State().SkipMarkup = (flags & 32) ? 1 : 0;
  State().LocalMode = (flags & 64) ? 1 : 0;
  State().DisplayOn = -1;
  State().CursorRow = static_cast<int16_t>((flags >> 7) % 23 + 1);
  State().CursorColumn = static_cast<int16_t>((flags >> 8) % 80 + 1);

  // The markup alone: the plain and the coloured copy as PrintText makes them.
  const bool own_codes = text.find_first_of("*%\x1b") != std::string::npos;
  std::string coloured = display::ColourSequence(fg, bg) + text;
  if (blink != 0) display::MakeBlink(coloured, fg);
  std::string plain = display::StripMarkupPrefixes(text);
  Check(plain.size() <= text.size());
  display::TranslateMarkup(coloured, plain, fg, bg, blink);
  if (!own_codes) Check(Visible(coloured) == plain);

  // The whole print onto the local screen, with the status line below.
  console::CellScreen& screen = console::Screen();
  screen.Reset();
  screen.SetWindow(1, 23);
  for (int r = kStatusRow; r <= console::CellScreen::kRows; ++r) {
    for (int c = 1; c <= console::CellScreen::kColumns; ++c) screen.Put(r, c, 'S', kStatusAttr);
  }
  console::ConsoleDevice().Reset();
  display::ResetConsoleColour();
  display::PrintText(text, fg, bg, blink, static_cast<int16_t>((flags >> 12) & 1), row, column,
                     static_cast<int16_t>((flags >> 13) & 1),
                     static_cast<int16_t>((flags >> 14) & 1), letter_case,
                     static_cast<int16_t>((flags >> 15) & 1));

  Check(State().CursorRow >= 1 && State().CursorRow <= 23);
  Check(State().CursorColumn >= 1 && State().CursorColumn <= 80);
  Check(screen.Row() >= screen.WindowTop() && screen.Row() <= screen.WindowBottom());
  Check(screen.Column() >= 1 && screen.Column() <= console::CellScreen::kColumns);
  for (int r = kStatusRow; r <= console::CellScreen::kRows; ++r) {
    for (int c = 1; c <= console::CellScreen::kColumns; ++c) {
      Check(screen.At(r, c) == (console::Cell{'S', kStatusAttr}));
    }
  }
  return 0;
}
