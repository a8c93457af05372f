// libFuzzer target for the ANSI console interpreter: the bytes of a screen
// file or of a caller's text as they reach the local screen. The first bytes
// choose the scrolling window (rows 1..23 while the status line shows, or
// 1..25) and where the cursor starts in it; the rest is written in pieces
// whose lengths the input chooses too, so that sequences split across writes
// are covered.
//
// Checked after every write, besides the sanitizers: the cursor stands on the
// 80x25 screen inside the window, and no row outside the window (the sysop's
// status line) has changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"

namespace {

namespace console = gatepass::console;
using console::CellScreen;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  const bool status_line = in.ConsumeBool();
  const int bottom = status_line ? 23 : CellScreen::kRows;

  static CellScreen screen;
  static console::AnsiConsole console(screen);
  screen.Reset();
  console.Reset();
  screen.SetWindow(1, bottom);
  // Rows outside the window hold a pattern that must survive.
  for (int r = bottom + 1; r <= CellScreen::kRows; ++r) {
    for (int c = 1; c <= CellScreen::kColumns; ++c) screen.Put(r, c, static_cast<uint8_t>(c), 0x1e);
  }
  const std::array<console::Cell, CellScreen::kRows* CellScreen::kColumns> before = screen.cells();
  screen.Locate(in.ConsumeIntegralInRange<int>(1, bottom),
                in.ConsumeIntegralInRange<int>(1, CellScreen::kColumns));
  screen.SetAttribute(in.ConsumeIntegral<uint8_t>());

  while (in.remaining_bytes() > 0) {
    const std::string piece = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(1, 64));
    console.Write(piece);
    Check(screen.Row() >= 1 && screen.Row() <= bottom);
    Check(screen.Column() >= 1 && screen.Column() <= CellScreen::kColumns);
    Check(screen.WindowTop() == 1 && screen.WindowBottom() == bottom);
    for (int r = bottom + 1; r <= CellScreen::kRows; ++r) {
      for (int c = 1; c <= CellScreen::kColumns; ++c) {
        const size_t i = static_cast<size_t>((r - 1) * CellScreen::kColumns + (c - 1));
        Check(screen.cells()[i] == before[i]);
      }
    }
  }
  return 0;
}
