/*
 * Checks the two status rows below the output area and the time figures shown in them.
 * DrawStatusLine combines State with the platform clock, stores MinutesUsed and MinutesLeft back
 * into State, and draws rows 24 and 25 if the display is on. ToggleSysopHelp swaps those rows for
 * a key legend and back, and ShowSysopNotice takes over row 25 for a while. A test sets State and
 * the fake clock first, then draws, then compares cells of the shared screen.
 */
#include "src/display/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "tests/support/fakes.h"

namespace gatepass::display {
namespace {

using console::Screen;
using dropfile::State;

constexpr uint8_t kGrey = 0x70;      // black on light grey
constexpr uint8_t kNodeBox = 0x4E;   // yellow on red
constexpr uint8_t kBlinking = 0xF0;  // blinking black on light grey

// An 80-column row with each text placed at its 1-based column.
std::string Row(const std::vector<std::pair<int, std::string>>& pieces) {
  std::string row(80, ' ');
  // Replacing as many characters as the piece has keeps the row at 80, provided the piece fits
  // behind its column. A later piece overwrites an earlier one.
  for (const auto& [column, text] : pieces) row.replace(column - 1, text.size(), text);
  return row;
}

// Times are minutes since midnight: logon at 690 is 11:30, the door started at 715, or 11:55, and
// the clock stands at 720.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State() = {};
    ResetConsoleColour();
    auto& s = State();
    s.DisplayOn = dropfile::kTrue;
    s.AnsiDetected = dropfile::kTrue;
    s.NodeNumber = 3;
    s.ConnectSpeed = "38400";
    s.UserName = "JOHN DOE";
    s.ProgramName = "Gatepass StandAlone";
    s.ProgramVersion = " v4.0sa";
    s.DropFileKind = dropfile::kKindDoorSys;
    s.LogonTime = "11:30";
    s.LogonMinute = 690;
    s.DoorStartMinute = 715;
    s.TimeLeftAtEntry = 60;
    s.LastCallDate = "12-20-93";
    s.SecurityLevel = 20;
    s.TimesOn = 5;
    s.TotalUploads = 3;
    s.TotalDownloads = 7;
    s.SysopFlag = "S";
    s.CursorRow = 6;
    s.CursorColumn = 9;
    fake_.clock.SetTime(12, 0, 0);
  }
  void TearDown() override { State() = {}; }

  testing::FakePlatform fake_;
};

TEST_F(StatusLineTest, DrawsBothRowsAndReturnsToTheOutputArea) {
  DrawStatusLine();
  // Used time counts from logon, 720 - 690 = 30. Time left counts from the door's start: 60 on
  // entry less 720 - 715 gives 55.
  EXPECT_EQ(State().MinutesUsed, 30);
  EXPECT_EQ(State().MinutesLeft, 55);
  EXPECT_EQ(testing::ScreenRow(24), Row({{1, "3 (38400) JOHN DOE"},
                                         {26, "Gatepass StandAlone v4.0sa"},
                                         {71, " 30"},
                                         {75, "11:30"}}));
  EXPECT_EQ(testing::ScreenRow(25), Row({{1, "G (12-20-93)"},
                                         {15, "Sec(0)=20"},
                                         {27, "Times On= 5   Up:Dn=3:7"},
                                         {60, "HOME=Help"},
                                         {71, " 55"},
                                         {75, "12:00"}}));
  for (int row = 24; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // The node box is two cells wide even when the number has one digit.
      const bool node = row == 24 && column <= 2;
      EXPECT_EQ(Screen().At(row, column).attr, node ? kNodeBox : kGrey) << row << "," << column;
    }
  }
  EXPECT_EQ(State().StatusHelpShown, 0);
  // The status rows lie outside the window, so a draw has to leave the output area. Window, cursor
  // and colour must fit that area again afterwards, or the next output would land in the wrong
  // place.
  EXPECT_EQ(Screen().WindowTop(), 1);
  EXPECT_EQ(Screen().WindowBottom(), 23);
  EXPECT_EQ(Screen().Row(), 6);
  EXPECT_EQ(Screen().Column(), 9);
  EXPECT_TRUE(Screen().CursorVisible());
  EXPECT_EQ(Screen().Attribute(), 0x0F);
  EXPECT_EQ(fake_.line.sent(), "");  // nothing of it reaches the caller
}

// Used time wraps at midnight: 720 - 1161 + 1440 = 999, and a logon one minute earlier makes 1000.
// Time left is the entry value less 20, so 1019 gives 999 and 1020 gives 1000.
TEST_F(StatusLineTest, MinutesMoveLeftPast999) {
  struct Case {
    int16_t logon_minute, time_left;
    const char* used;
    int used_column;
    const char* left;
    int left_column;
  };
  // Clock 12:00 (720), door started at 700: 20 minutes in the door.
  State().DoorStartMinute = 700;
  const std::vector<Case> cases = {
      {1161, 1019, "999", 71, "999", 71},
      {1160, 1020, "1000", 70, "1000", 70},
      {715, 21, "  5", 71, "  1", 71},
  };
  for (const Case& c : cases) {
    State().LogonMinute = c.logon_minute;
    State().TimeLeftAtEntry = c.time_left;
    DrawStatusLine();
    const std::string top = testing::ScreenRow(24), bottom = testing::ScreenRow(25);
    // Compares columns 70 to 73. Up to three digits sit right-aligned from 71 behind a blank, and
    // a fourth takes column 70, so the right edge stays clear of the time at column 75.
    EXPECT_EQ(top.substr(69, 4), std::string(c.used_column == 70 ? "" : " ") + c.used);
    EXPECT_EQ(bottom.substr(69, 4), std::string(c.left_column == 70 ? "" : " ") + c.left);
    EXPECT_EQ(top[73], ' ');
  }
}

TEST_F(StatusLineTest, NodeNumberTakesTwoCells) {
  for (int16_t node : {3, 12}) {
    State().NodeNumber = node;
    DrawStatusLine();
    const std::string top = testing::ScreenRow(24);
    // The second digit uses up the blank, so the bracket stays in column 3.
    EXPECT_EQ(top.substr(0, 3), node == 3 ? "3 (" : "12(");
    EXPECT_EQ(Screen().At(24, 2).attr, kNodeBox);
    EXPECT_EQ(Screen().At(24, 3).attr, kGrey);
  }
}

// A single digit stands between a blank or minus sign and a trailing blank; longer numbers have no
// padding and get a comma from 1,000 on. The text behind moves right with them, so the compared
// length is 9 for the label, the number itself and 8 for what follows.
TEST_F(StatusLineTest, TimesOnFormats) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {5, " 5 "},      {0, " 0 "},      {-3, "-3 "},       {10, "10"},       {999, "999"},
      {1000, "1,000"}, {9999, "9,999"}, {12345, "12,345"}, {32767, "32,767"}};
  for (const auto& [times_on, text] : cases) {
    State().TimesOn = times_on;
    DrawStatusLine();
    EXPECT_EQ(testing::ScreenRow(25).substr(26, 9 + text.size() + 8),
              "Times On=" + text + "  Up:Dn=")
        << times_on;
  }
}

TEST_F(StatusLineTest, LineDetailsAndTitleColumn) {
  auto& s = State();
  s.LocalMode = 0;
  s.ErrorCorrected = -1;
  s.AnsiDetected = 0;
  s.DropFileKind = dropfile::kKindPcboardSys;
  // "3 (38400E) " takes 11 cells, so 30 letters run from column 12 to 41.
  s.UserName = std::string(30, 'N');
  DrawStatusLine();
  const std::string top = testing::ScreenRow(24);
  EXPECT_EQ(top.substr(2, 9), "(38400E) ");
  // The name ends at column 41: the title moves to 44, two blanks after it.
  EXPECT_EQ(top.substr(40, 3), "N  ");
  EXPECT_EQ(top.substr(43, 26), "Gatepass StandAlone v4.0sa");
  // This column is blank in the fixture's own state, where SysopFlag is "S" as well, so that field
  // alone does not bring the letter up.
  EXPECT_EQ(top[73], 'S');
  EXPECT_EQ(Screen().At(24, 74).attr, kBlinking);
  // The first letter of row 25 follows the kind of drop file: G for the fixture's kKindDoorSys, A
  // for this one.
  EXPECT_EQ(testing::ScreenRow(25)[0], 'A');

  // A local run never shows the error-correction mark.
  s.LocalMode = 1;
  DrawStatusLine();
  EXPECT_EQ(testing::ScreenRow(24).substr(2, 8), "(38400) ");
}

// The name starts in column 11, so 120 letters would run to column 130. The surplus has to be
// dropped: a wrap would write over row 25.
TEST_F(StatusLineTest, ALongNameOrTitleIsCutAtTheScreenEdge) {
  State().UserName = std::string(120, 'N');
  State().CursorRow = 23;
  DrawStatusLine();
  EXPECT_EQ(testing::ScreenRow(24).substr(10, 60), std::string(60, 'N'));
  EXPECT_EQ(testing::ScreenRow(25).substr(0, 3), "G (");  // nothing wrapped
  EXPECT_EQ(Screen().Row(), 23);
}

// Minute 3 counts as 1443, which is 5 after the door's start. Time left is 10 - 5 - 3, the last 3
// being TimeAdjustMinutes, and used time is 1443 - 1430 = 13.
TEST_F(StatusLineTest, TimeModelFollowsThePlatformClockPastMidnight) {
  State().DoorStartMinute = 1438;  // 23:58
  State().LogonMinute = 1430;
  State().TimeLeftAtEntry = 10;
  State().TimeAdjustMinutes = 3;
  fake_.clock.SetTime(0, 3, 0);
  DrawStatusLine();
  EXPECT_EQ(State().MinutesUsed, 13);
  EXPECT_EQ(State().MinutesLeft, 2);
  EXPECT_EQ(testing::ScreenRow(25).substr(74, 5), "00:03");
  // Now 8 minutes have passed in the door, and 10 - 8 - 3 = -1 is held at 0.
  fake_.clock.SetTime(0, 6, 0);
  DrawStatusLine();
  EXPECT_EQ(State().MinutesLeft, 0);  // never below 0
}

// The minutes stay current while nothing is drawn. The help flag starts at 1 to show that the draw
// leaves it alone.
TEST_F(StatusLineTest, DisplayOffChangesOnlyTheTimeFields) {
  State().DisplayOn = 0;
  State().StatusHelpShown = 1;
  DrawStatusLine();
  EXPECT_EQ(State().MinutesUsed, 30);
  EXPECT_EQ(State().MinutesLeft, 55);
  EXPECT_EQ(State().StatusHelpShown, 1);
  EXPECT_EQ(testing::ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(Screen().At(24, 1).attr, 0x07);

  // The toggle flips its flag with the display off too, although the rows stay blank.
  ToggleSysopHelp();
  EXPECT_EQ(State().StatusHelpShown, 0);
  ToggleSysopHelp();
  EXPECT_EQ(State().StatusHelpShown, 1);
  EXPECT_EQ(testing::ScreenRow(25), std::string(80, ' '));
}

// The blanks between the brackets are at indexes 11, 23 and 46, where the tests put Y or N. A
// change to this text moves them.
const std::string kSwitchRow =
    "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat ";

// A notice for the sysop holds row 25 for a minute, whatever redraws the
// status line meanwhile, and never reaches the caller.
TEST_F(StatusLineTest, ASysopNoticeHoldsRow25ForAMinute) {
  fake_.clock.SetTime(23, 59, 30);
  // The tab in the text has to come out as one blank, so that it fills a single cell.
  ShowSysopNotice("gatepass: dsz is not on PATH\tsearched");
  EXPECT_EQ(testing::ScreenRow(25).substr(0, 38), "gatepass: dsz is not on PATH searched ");
  EXPECT_EQ(console::Screen().At(25, 1).attr, 0x4F);
  struct Case {
    int hour, minute, second;
    bool shown;
  };
  // Past midnight the minute still counts from when the notice came.
  for (const Case& c : {Case{23, 59, 59, true}, Case{0, 0, 29, true}, Case{0, 0, 30, false},
                        Case{0, 1, 0, false}}) {
    // The notice came at 23:59:30. At 00:00:29 it is 59 seconds old and still shown; at 00:00:30
    // the full minute is over and the normal row returns.
    fake_.clock.SetTime(c.hour, c.minute, c.second);
    DrawStatusLine();
    // Searching backwards from position 0 can match at the start of the row alone, which makes
    // this a prefix test.
    EXPECT_EQ(testing::ScreenRow(25).rfind("gatepass: dsz", 0) == 0, c.shown)
        << c.hour << ":" << c.minute << ":" << c.second;
  }
  EXPECT_NE(testing::ScreenRow(25).find("HOME=Help"), std::string::npos);
  EXPECT_EQ(fake_.line.sent(), "");
}

// This drop file kind brings the legend with ALT-N and ALT-X, which the fixture's kind does not
// have. Codes 0x18 to 0x1b are arrows in the PC character set, so 0x1b is an ordinary cell here
// and starts no sequence.
TEST_F(StatusLineTest, HelpLegendForPcboardRuns) {
  State().DropFileKind = dropfile::kKindUsersSys;
  State().NodeNumber = 12;
  State().PageBell = dropfile::kTrue;
  ToggleSysopHelp();
  EXPECT_EQ(State().StatusHelpShown, 1);
  EXPECT_EQ(testing::ScreenRow(24),
            "12ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
            "\x1b = Level- ");
  std::string switches = kSwitchRow;
  switches[11] = 'N';
  switches[23] = 'Y';
  switches[46] = 'N';
  EXPECT_EQ(testing::ScreenRow(25), switches);
  EXPECT_EQ(Screen().At(24, 1).attr, kNodeBox);
  EXPECT_EQ(Screen().At(24, 3).attr, kGrey);
  EXPECT_EQ(Screen().At(25, 80).attr, kGrey);
  EXPECT_EQ(Screen().WindowBottom(), 23);
  EXPECT_EQ(Screen().Row(), 6);
  EXPECT_EQ(Screen().Column(), 9);
  EXPECT_TRUE(Screen().CursorVisible());
}

// Sets the two switches that the test before leaves off and leaves PageBell off, which ties each
// bracket to its own field.
TEST_F(StatusLineTest, HelpLegendForOtherRunsAndToggleBack) {
  State().PrinterOn = dropfile::kTrue;
  State().CallerAlarm = dropfile::kTrue;
  ToggleSysopHelp();
  EXPECT_EQ(testing::ScreenRow(24),
            "3  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract "
            "Level  ");
  std::string switches = kSwitchRow;
  switches[11] = 'Y';
  switches[23] = 'N';
  switches[46] = 'Y';
  EXPECT_EQ(testing::ScreenRow(25), switches);

  // The second toggle must redraw the normal rows as well as clear the flag.
  ToggleSysopHelp();
  EXPECT_EQ(State().StatusHelpShown, 0);
  EXPECT_EQ(testing::ScreenRow(25).substr(0, 3), "G (");
  EXPECT_EQ(testing::ScreenRow(25).substr(59, 9), "HOME=Help");
}

}  // namespace
}  // namespace gatepass::display
