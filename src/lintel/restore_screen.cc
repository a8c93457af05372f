#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/output.h"
#include "src/lintel/sysop_keys.h"

namespace gatepass::lintel {

namespace {

struct CellColors {
  int16_t fg = 7;
  int16_t bg = 0;
  int16_t blink = 0;
  bool operator==(const CellColors&) const = default;
};

CellColors ColorsOf(uint16_t cell) {
  CellColors colors;
  console::SplitAttribute(colors.fg, colors.bg, static_cast<int16_t>(cell >> 8));
  if (colors.fg > 15) {
    colors.fg = static_cast<int16_t>(colors.fg - 16);
    colors.blink = 1;
  }
  return colors;
}

void PrintRun(const std::string& run, const CellColors& colors, int16_t newline) {
  display::PrintText(run, colors.fg, colors.bg, colors.blink, 0, 0, 0, newline, 0, 0, 0);
}

}  // namespace

// Rows 24 and 25 are left alone: ClearScreen has drawn the status line there.
// Each run of one colour goes out through PrintText, so an ANSI caller gets
// the screen back in colour and a plain caller gets its text.
void RestoreScreen(const console::ScreenImage& image) {
  constexpr int kColumns = console::CellScreen::kColumns;
  constexpr int kOutputRows = 23;
  display::ClearScreen(0);
  for (int row = 1; row <= kOutputRows; ++row) {
    const uint16_t* cells = &image[static_cast<size_t>((row - 1) * kColumns)];
    CellColors run_colors = ColorsOf(cells[0]);
    std::string run;
    for (int column = 0; column < kColumns; ++column) {
      char ch = static_cast<char>(cells[column] & 0xFF);
      CellColors colors = ColorsOf(cells[column]);
      if (colors == run_colors) {
        run.push_back(ch);
        continue;
      }
      // The run so far in its colours, then the first character of the new
      // colour on its own; the run goes on in the new colour.
      PrintRun(run, run_colors, 0);
      PrintRun(std::string(1, ch), colors, 0);
      run.clear();
      run_colors = colors;
    }
    PrintRun(run, run_colors, row < kOutputRows ? 1 : 0);
  }
}

}  // namespace gatepass::lintel
