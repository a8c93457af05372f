// Where the rows of the 80x25 cell screen stand on the sysop's terminal, for
// any terminal size. The renderer draws what this says and nothing else, so
// what a terminal of a given size shows can be worked out without one.
#pragma once

#include <vector>

namespace gatepass::console {

// What the bottom row of a 24-row terminal shows, where the two status rows
// cannot both stand: the first status row, the second, or the renderer's
// note (an attached console's line). The sysop steps through them with a key
// of the renderer's own.
enum class BottomView { kFirstStatusRow, kSecondStatusRow, kNote };

// The view after `view` when the sysop asks for the next; the note is skipped
// when there is none.
BottomView NextBottomView(BottomView view, bool has_note);

struct ScreenLayout {
  // A terminal row that shows the renderer's note, not a cell row.
  static constexpr int kNote = 0;
  // The terminal's rows from the top, each with the cell row (1..25) it
  // shows or kNote; rows below these are left blank. Empty when the terminal
  // is too small to show the caller's 23 rows and a status row in 80 columns.
  std::vector<int> rows;
  // Only one status row fits: the bottom view decides which.
  bool one_status_row = false;

  bool Fits() const { return !rows.empty(); }
  // The terminal row (1-based) that shows `cell_row`, 0 when none does.
  int TerminalRowOf(int cell_row) const;
  bool operator==(const ScreenLayout&) const = default;
};

// The least a terminal must have to show the sysop's screen.
inline constexpr int kLeastRows = 24;
inline constexpr int kLeastColumns = 80;

// The screen at the terminal's top left: all 25 rows where they fit, and the
// note below them on a 26th row; on 24 rows the caller's 23 and the row
// `bottom` names (the first status row when it names the note and there is
// none).
ScreenLayout LayOutScreen(int terminal_rows, int terminal_columns, BottomView bottom,
                          bool has_note);

}  // namespace gatepass::console
