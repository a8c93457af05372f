/*
 * Checks the wording and arithmetic of a file transfer's progress and the two screen rows that
 * show it. TransferProgressText turns a TransferFigures value into one line with sizes, rate and
 * time left. DrawTransferProgress puts such a line on row 24 and a bar with the share done on row
 * 25, adding the clock and the minutes left. The text depends on the figures alone, while the rows
 * also need State and the fake clock, which the fixture sets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/console/screen_layout.h"
#include "src/display/status_line.h"
#include "src/display/transfer_figures.h"
#include "src/dropfile/door_state.h"
#include "tests/support/fakes.h"

namespace gatepass::display {
namespace {

using dropfile::State;

constexpr int64_t kMb = 1 << 20;

TEST(TransferFiguresTest, TextRateAndTimeLeft) {
  struct Case {
    const char* name;
    TransferFigures figures;
    const char* text;
  };
  // After name and size come the position reached, -1 while waiting, the milliseconds since the
  // file was first seen and the position at that moment. The rate is bytes moved per second:
  // 960000 in 1000 s is 960, and the 960000 left need 1000 s, or 16:40. At a rate of 0 the time is
  // unknown unless nothing is left. Parts of a second round up: the huge file needs 22906492244.3
  // s, which ends in :45.
  const std::vector<Case> cases = {
      {"before the sender has the file",
       {"BOARD.ZIP", 4 * kMb, -1, 0, 0},
       "BOARD.ZIP 4.0 MB, waiting for the receiver"},
      {"opened, its first second",
       {"BOARD.ZIP", 4 * kMb, 0, 400, 0},
       "BOARD.ZIP 0 bytes of 4.0 MB, 0 cps, -:-- left"},
      {"half-way at 960 cps since it was first seen at 0",
       {"BOARD.ZIP", 1920000, 960000, 1000000, 0},
       "BOARD.ZIP 937.5 KB of 1.8 MB, 960 cps, 16:40 left"},
      {"the rate counts only what moved since first seen",
       {"BOARD.ZIP", 4 * kMb, 2 * kMb, 2000, kMb},
       "BOARD.ZIP 2.0 MB of 4.0 MB, 524288 cps, 0:04 left"},
      {"nothing moves: a rate of 0",
       {"BOARD.ZIP", 4 * kMb, 1234, 30000, 1234},
       "BOARD.ZIP 1.2 KB of 4.0 MB, 0 cps, -:-- left"},
      {"all read",
       {"BOARD.ZIP", 4 * kMb, 4 * kMb, 4000, 0},
       "BOARD.ZIP 4.0 MB of 4.0 MB, 1048576 cps, 0:00 left"},
      {"a huge file at 240 cps",
       {"HUGE.ISO", 5LL << 40, 240, 1000, 0},
       "HUGE.ISO 240 bytes of 5.0 TB, 240 cps, 6362914:30:45 left"},
      {"an empty file", {"EMPTY", 0, 0, 2000, 0}, "EMPTY 0 bytes of 0 bytes, 0 cps, 0:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferProgressText(c.figures), c.text) << c.name;
  }
  // Both sides of the limits where the form changes: hours appear from 3600 seconds, KB from 1024
  // bytes.
  EXPECT_EQ(DurationText(3599), "59:59");
  EXPECT_EQ(DurationText(3600), "1:00:00");
  EXPECT_EQ(SizeText(1023), "1023 bytes");
  EXPECT_EQ(SizeText(1024), "1.0 KB");
}

class TransferRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State() = {};
    auto& s = State();
    s.DisplayOn = dropfile::kTrue;
    s.NodeNumber = 3;
    s.LogonMinute = 690;
    s.DoorStartMinute = 715;
    s.TimeLeftAtEntry = 60;
    // Row 19 differs from row 1, where Reset leaves the screen's cursor, so a draw that moved it
    // to State's position would be noticed.
    s.CursorRow = 19;
    s.CursorColumn = 8;
    // 12:07 is minute 727, so 60 - (727 - 715) = 48 minutes are left. The 30 seconds do not count.
    fake_.clock.SetTime(12, 7, 30);
    console::Screen().Reset();
  }
  void TearDown() override { State() = {}; }

  testing::FakePlatform fake_;
};

// The bar has 40 cells. full must be from 0 to 40, because a negative length would turn into a
// huge size and the string could not be built.
std::string Bar(int full) {
  std::string bar(static_cast<size_t>(full), '\xDB');
  return bar + std::string(static_cast<size_t>(40 - full), '\xB0');
}

TEST_F(TransferRowsTest, RowsForEachStage) {
  struct Case {
    const char* name;
    TransferFigures figures;
    std::string row24;
    std::string row25;
  };
  const std::string clock = "12:07";
  // Padding to 74 puts the clock in columns 75 to 79, the same place as on the normal status rows.
  auto row24 = [&](const std::string& text) {
    std::string row = "3  Sending " + text;
    row.resize(74, ' ');
    return row + clock + " ";
  };
  // The bar starts in column 2, the elapsed time in column 49, and the minutes left end in column
  // 73.
  auto row25 = [&](const std::string& bar_and_share, const std::string& so_far) {
    std::string row = " " + bar_and_share;
    row.resize(48, ' ');
    row += so_far;
    row.resize(70, ' ');
    return row + " 48 " + clock + " ";
  };
  // Half-way has moved 2097152 bytes in 65 s, cut to 32263 cps; at that rate the rest takes
  // slightly over 65 s and shows as 1:06. The long name gets what is left of 73 columns after 11
  // for the opening and 40 for the figures: 22 cells, or 21 letters and the ~.
  const std::vector<Case> cases = {
      {"waiting",
       {"BOARD.ZIP", 4 * kMb, -1, 0, 0},
       row24("BOARD.ZIP 4.0 MB, waiting for the receiver"),
       row25(Bar(0) + "   0%", "")},
      {"half-way",
       {"BOARD.ZIP", 4 * kMb, 2 * kMb, 65000, 0},
       row24("BOARD.ZIP 2.0 MB of 4.0 MB, 32263 cps, 1:06 left"),
       row25(Bar(20) + "  50%", "1:05 so far")},
      {"done",
       {"BOARD.ZIP", 4 * kMb, 4 * kMb, 130000, 0},
       row24("BOARD.ZIP 4.0 MB of 4.0 MB, 32263 cps, 0:00 left"),
       row25(Bar(40) + " 100%", "2:10 so far")},
      {"a long name is cut, never the figures",
       {std::string(80, 'N') + ".ZIP", 4 * kMb, kMb, 2000, 0},
       row24(std::string(21, 'N') + "~ 1.0 MB of 4.0 MB, 524288 cps, 0:06 left"),
       row25(Bar(10) + "  25%", "0:02 so far")},
  };
  for (const Case& c : cases) {
    DrawTransferProgress(c.figures);
    EXPECT_EQ(testing::ScreenRow(24), c.row24) << c.name;
    EXPECT_EQ(testing::ScreenRow(25), c.row25) << c.name;
  }
  // The caller's area and the cursor are left alone; the time model moved on.
  EXPECT_EQ(console::Screen().Row(), 1);
  EXPECT_EQ(State().MinutesLeft, 48);
}

TEST_F(TransferRowsTest, An80x24TerminalShowsFiguresOnEitherRow) {
  DrawTransferProgress({"BOARD.ZIP", 4 * kMb, kMb, 4000, 0});
  for (console::BottomView view :
       {console::BottomView::kFirstStatusRow, console::BottomView::kSecondStatusRow}) {
    // A terminal of 24 lines cannot show 25 rows, so the view picks the status row for its last
    // line, index 23. Row 24 has the sizes and row 25 the share, 1 of 4 MB being 25%; both carry
    // the clock.
    const console::ScreenLayout layout = console::LayOutScreen(24, 80, view, false);
    ASSERT_EQ(layout.rows.size(), 24u);
    const std::string shown = testing::ScreenRow(layout.rows[23]);
    EXPECT_NE(shown.find("12:07"), std::string::npos) << shown;
    EXPECT_TRUE(shown.find("1.0 MB of 4.0 MB") != std::string::npos ||
                shown.find("25%") != std::string::npos)
        << shown;
  }
}

TEST_F(TransferRowsTest, DisplayOffDrawsNothing) {
  State().DisplayOn = 0;
  DrawTransferProgress({"BOARD.ZIP", 4 * kMb, kMb, 4000, 0});
  EXPECT_EQ(testing::ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(testing::ScreenRow(25), std::string(80, ' '));
  // The minutes left are worked out even though nothing is drawn.
  EXPECT_EQ(State().MinutesLeft, 48);
}

}  // namespace
}  // namespace gatepass::display
