/*
 * Turns a terminal size and the chosen bottom view into a list of cell rows, and steps that view
 * round its cycle. A row's index plus one is its terminal row, which the reverse lookup relies on.
 */
#include "src/console/screen_layout.h"

#include "src/console/cell_screen.h"

namespace gatepass::console {

namespace {

// The caller's rows; the two below them are the sysop's status rows.
constexpr int kCallerRows = 23;

}  // namespace

BottomView NextBottomView(BottomView view, bool has_note) {
  switch (view) {
    case BottomView::kFirstStatusRow:
      return BottomView::kSecondStatusRow;
    case BottomView::kSecondStatusRow:
      return has_note ? BottomView::kNote : BottomView::kFirstStatusRow;
    case BottomView::kNote:
      break;
  }
  return BottomView::kFirstStatusRow;
}

int ScreenLayout::TerminalRowOf(int cell_row) const {
  // On 24 rows with the second status row chosen, the list ends 23, 25: cell row 25 gives 24, cell
  // row 24 gives 0.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == cell_row) return static_cast<int>(i) + 1;
  }
  return 0;
}

ScreenLayout LayOutScreen(int terminal_rows, int terminal_columns, BottomView bottom,
                          bool has_note) {
  ScreenLayout layout;
  if (terminal_rows < kLeastRows || terminal_columns < kLeastColumns) return layout;
  for (int row = 1; row <= kCallerRows; ++row) layout.rows.push_back(row);
  if (terminal_rows >= CellScreen::kRows) {
    layout.rows.push_back(kCallerRows + 1);
    layout.rows.push_back(kCallerRows + 2);
    // Exactly 25 rows leave no room for the note.
    if (terminal_rows > CellScreen::kRows) layout.rows.push_back(ScreenLayout::kNote);
    return layout;
  }
  layout.one_status_row = true;
  switch (bottom) {
    case BottomView::kSecondStatusRow:
      layout.rows.push_back(kCallerRows + 2);
      break;
    case BottomView::kNote:
      // The view can still name a note that has since been cleared; the first status row then
      // fills the bottom.
      layout.rows.push_back(has_note ? ScreenLayout::kNote : kCallerRows + 1);
      break;
    case BottomView::kFirstStatusRow:
      layout.rows.push_back(kCallerRows + 1);
      break;
  }
  return layout;
}

}  // namespace gatepass::console
