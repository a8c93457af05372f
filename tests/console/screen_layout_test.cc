#include "src/console/screen_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace gatepass::console {
namespace {

constexpr int kNote = ScreenLayout::kNote;

// Rows 1..23 of the cells on the terminal's rows 1..23, then `bottom`.
std::vector<int> CallerRowsAnd(std::vector<int> bottom) {
  std::vector<int> rows;
  for (int r = 1; r <= 23; ++r) rows.push_back(r);
  rows.insert(rows.end(), bottom.begin(), bottom.end());
  return rows;
}

TEST(ScreenLayout, EachTerminalSizeShowsItsRows) {
  struct Case {
    int rows, columns;
    BottomView bottom;
    bool has_note;
    std::vector<int> shown;  // empty: too small
    bool one_status_row;
  };
  const Case cases[] = {
      // The full screen, unchanged whatever the bottom view says.
      {25, 80, BottomView::kFirstStatusRow, true, CallerRowsAnd({24, 25}), false},
      {25, 80, BottomView::kNote, true, CallerRowsAnd({24, 25}), false},
      // A 26th row and more: the note below the screen, more columns unused.
      {26, 80, BottomView::kFirstStatusRow, false, CallerRowsAnd({24, 25, kNote}), false},
      {50, 132, BottomView::kSecondStatusRow, true, CallerRowsAnd({24, 25, kNote}), false},
      // 24 rows: one status row, the one the sysop stepped to.
      {24, 80, BottomView::kFirstStatusRow, true, CallerRowsAnd({24}), true},
      {24, 100, BottomView::kSecondStatusRow, false, CallerRowsAnd({25}), true},
      {24, 80, BottomView::kNote, true, CallerRowsAnd({kNote}), true},
      // The note went away while shown: the first status row takes its place.
      {24, 80, BottomView::kNote, false, CallerRowsAnd({24}), true},
      // Too small in either direction.
      {23, 80, BottomView::kFirstStatusRow, true, {}, false},
      {25, 79, BottomView::kFirstStatusRow, true, {}, false},
      {0, 0, BottomView::kFirstStatusRow, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " view "
                                    << static_cast<int>(c.bottom) << " note " << c.has_note);
    const ScreenLayout layout = LayOutScreen(c.rows, c.columns, c.bottom, c.has_note);
    EXPECT_EQ(layout.rows, c.shown);
    EXPECT_EQ(layout.Fits(), !c.shown.empty());
    EXPECT_EQ(layout.one_status_row, c.one_status_row);
  }
}

TEST(ScreenLayout, TerminalRowOfACellRow) {
  const ScreenLayout second = LayOutScreen(24, 80, BottomView::kSecondStatusRow, false);
  EXPECT_EQ(second.TerminalRowOf(1), 1);
  EXPECT_EQ(second.TerminalRowOf(23), 23);
  EXPECT_EQ(second.TerminalRowOf(25), 24);
  EXPECT_EQ(second.TerminalRowOf(24), 0);  // not shown: the cursor there is hidden
  EXPECT_EQ(LayOutScreen(20, 60, BottomView::kFirstStatusRow, false).TerminalRowOf(1), 0);
}

TEST(ScreenLayout, TheBottomViewStepsThroughTheNoteOnlyWhenThereIsOne) {
  BottomView view = BottomView::kFirstStatusRow;
  std::vector<BottomView> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(view = NextBottomView(view, true));
  EXPECT_EQ(seen,
            (std::vector<BottomView>{BottomView::kSecondStatusRow, BottomView::kNote,
                                     BottomView::kFirstStatusRow, BottomView::kSecondStatusRow}));
  EXPECT_EQ(NextBottomView(BottomView::kSecondStatusRow, false), BottomView::kFirstStatusRow);
  // A note shown when it went away: the next press starts again at the top.
  EXPECT_EQ(NextBottomView(BottomView::kNote, false), BottomView::kFirstStatusRow);
}

}  // namespace
}  // namespace gatepass::console
