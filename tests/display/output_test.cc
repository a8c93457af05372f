/*
 * Compares what the display calls send to a remote caller with what they draw on the sysop's
 * screen. A test sets fields of the shared State, calls PrintText, NewLines, ClearScreen,
 * ClearMidLine or ClearToEol, and then reads the sent bytes from the fake line, the cells from
 * Screen() and the cursor from State. Sent bytes pile up, so tests that loop over cases clear the
 * line before the next one. State outlives a test, which is why the fixture blanks it before and
 * after. The last test feeds seeded random markup through the same path and checks that ordinary
 * characters survive.
 */
#include "src/display/output.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/display/markup.h"
#include "src/dropfile/door_state.h"
#include "tests/support/fakes.h"

namespace gatepass::display {
namespace {

using console::Screen;
using dropfile::State;

// Expected caller bytes are written as the escape character's name: "ESC[0m".
std::string Ansi(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // substr shortens its count near the end of the text, so looking three characters ahead stays
    // in range. The extra 2 and the loop's own step together pass over the three letters.
    if (text.substr(i, 3) == "ESC") {
      out.push_back('\x1b');
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Packs a cell colour as the PC text screen stores it: bit 7 is blink, bits 4 to 6 the background,
// the low four bits the foreground. Attr(7, 1, true) is 0x80 + 0x10 + 7 = 0x97. A background above
// 7 would spill into the blink bit.
uint8_t Attr(int fg, int bg, bool blink = false) {
  return static_cast<uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg);
}

// Starts from a remote caller with both ANSI flags set, the local display on and the cursor at
// 1,1, so that a test changes just the fields it is about.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State() = {};
    // Blanking State does not cover the console colour. A monochrome print shows in the colour an
    // earlier call left there, so it needs its own reset.
    ResetConsoleColour();
    auto& s = State();
    s.LocalMode = 0;
    s.AnsiDetected = dropfile::kTrue;
    s.UserAnsi = dropfile::kTrue;
    s.DisplayOn = dropfile::kTrue;
    s.CursorRow = 1;
    s.CursorColumn = 1;
    // Confines scrolling to rows 1 to 23, which keeps the status rows 24 and 25 in place.
    Screen().SetWindow(1, 23);
  }
  void TearDown() override { State() = {}; }

  // PrintText with the options most tests leave at 0.
  void Print(std::string_view text, int16_t fg, int16_t row = 0, int16_t column = 0,
             int16_t markup = 1, int16_t bg = 0, int16_t blink = 0) {
    // The 0 after blink is the bell; the three after column are line feeds, centring and letter
    // case. A row or column of 0 means the current cursor position.
    PrintText(text, fg, bg, blink, 0, row, column, 0, 0, 0, markup);
  }
  const std::string& Sent() { return fake_.line.sent(); }

  testing::FakePlatform fake_;
};

TEST_F(OutputTest, WorkedExampleReachesTheCallerAsOneString) {
  Print("}A}: Read", 11, 5, 43);
  // The empty stretch before the first } still yields a colour and a reset, so the line opens with
  // a pair that colours nothing. Colour 11 is 1;36 and the } stretch is 1;37.
  EXPECT_EQ(Sent(), Ansi("ESC[5;43fESC[1;36;40mESC[0mESC[1;37;40mAESC[0mESC[1;36;40m: ReadESC[0m"));
  // One event means that position, colours and text left in a single write.
  ASSERT_EQ(fake_.line.events().size(), 1u);
  // "A: Read" has 7 characters once the two markup characters are gone: 43 + 7 = 50.
  EXPECT_EQ(State().CursorColumn, 50);
  EXPECT_EQ(State().CursorRow, 5);
}

TEST_F(OutputTest, WorkedExampleOnTheLocalScreen) {
  Print("}A}: Read", 11, 5, 43);
  // The string counts from 0 and the screen from 1, so index 42 is column 43. The eighth character
  // is the blank after the text.
  EXPECT_EQ(testing::ScreenRow(5).substr(42, 8), "A: Read ");
  EXPECT_EQ(Screen().At(5, 43).attr, Attr(15, 0));
  for (int c = 44; c <= 49; ++c) EXPECT_EQ(Screen().At(5, c).attr, Attr(11, 0)) << c;
  EXPECT_EQ(Screen().Attribute(), Attr(15, 0));  // white on black left for local echo
}

// Blink takes the place of the intensity digit. Colour 7 has a 0 there, which becomes 5, so one
// sequence is enough. Colour 14 has a 1 that would be lost, so the bright sequence goes out first
// and the one with 5 follows it.
TEST_F(OutputTest, BlinkRewritesTheIntensityDigit) {
  struct Case {
    int16_t fg, bg;
    const char* expected;
    uint8_t cell;
  };
  const std::vector<Case> cases = {
      {7, 1, "ESC[1;1fESC[5;37;44mHiESC[0m", Attr(7, 1, true)},
      {14, 0, "ESC[1;1fESC[1;33;40mESC[5;33;40mHiESC[0m", Attr(14, 0, true)},
  };
  for (const Case& c : cases) {
    fake_.line.ClearSent();
    Print("Hi", c.fg, 1, 1, 1, c.bg, 1);
    EXPECT_EQ(Sent(), Ansi(c.expected)) << c.fg;
    EXPECT_EQ(Screen().At(1, 1).attr, c.cell) << c.fg;
  }
}

TEST_F(OutputTest, PromptsOfTheDoor) {
  Print("PRESS %`B` to }B}EGIN, or any other key to abort. >> ", 11, 10, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[10;1fESC[1;36;40mPRESS ESC[0mESC[1;32;40mESC[5;32;40mBESC[0m"
                         "ESC[1;36;40m to ESC[0mESC[1;37;40mBESC[0m"
                         "ESC[1;36;40mEGIN, or any other key to abort. >> ESC[0m"));
  // "PRESS " fills columns 1 to 6, so the blinking B is in column 7, and "B to " brings the next
  // marked letter to column 12.
  EXPECT_EQ(Screen().At(10, 7).ch, 'B');
  EXPECT_EQ(Screen().At(10, 7).attr, Attr(10, 0, true));
  EXPECT_EQ(Screen().At(10, 12).attr, Attr(15, 0));
  EXPECT_EQ(testing::ScreenRow(10).substr(0, 48),
            "PRESS B to BEGIN, or any other key to abort. >> ");
  // The plain text has 48 characters from column 1, which puts the cursor at 49.
  EXPECT_EQ(State().CursorColumn, 49);

  fake_.line.ClearSent();
  Print("Please enter your choice now or press {Q{ to Quit: ", 11, 11, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[11;1fESC[1;36;40mPlease enter your choice now or press ESC[0m"
                         "ESC[1;33;40mQESC[0mESC[1;36;40m to Quit: ESC[0m"));
}

// Without ANSI no sequence may be sent, so position and colour are dropped. A markup character
// vanishes when it has a partner; alone it stays, unless * or % stands before it. Prefixes go when
// markup follows them: "x*%@" leaves "x", while "abc%*" stays whole.
TEST_F(OutputTest, PlainCallerGetsThePlainCopyOnly) {
  State().AnsiDetected = 0;
  struct Case {
    const char* text;
    const char* plain;
  };
  const std::vector<Case> cases = {
      {"PRESS %`B` to }B}EGIN, or any other key to abort. >> ",
       "PRESS B to BEGIN, or any other key to abort. >> "},
      {"Please enter your choice now or press {Q{ to Quit: ",
       "Please enter your choice now or press Q to Quit: "},
      {"*@cyan@ %*^red^ *%|m| x", "cyan red m x"},
      {"a @ b", "a @ b"},        // unpaired: kept
      {"a *@ b", "a  b"},        // unpaired behind a prefix: both go
      {"@03@ @CLS@", "03 CLS"},  // no codes, only colours
      {"abc*", "abc*"},          // prefixes at the end of the string
      {"abc%*", "abc%*"},
      {"*", "*"},
      {"*@", ""},
      {"x*%@", "x"},
      {"@abc*@", "abc"},
      {"", ""},
  };
  for (const Case& c : cases) {
    fake_.line.ClearSent();
    PrintText(c.text, 11, 0, 0, 0, 7, 30, 0, 1, 0, 1);  // row, column and centre: no effect
    EXPECT_EQ(Sent(), c.plain) << c.text;
  }
}

// A * selects normal intensity and a % adds blink. "%@x@" sends the bright sequence and then the
// blinking one; with both prefixes, in either order, the bright one is left out and 5;36 goes out
// alone.
TEST_F(OutputTest, PrefixesSelectNormalIntensityAndBlink) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"*@x@", "ESC[1;1fESC[1;37;40mESC[0mESC[0;36;40mxESC[0mESC[1;37;40mESC[0m"},
      {"%*@x@", "ESC[1;1fESC[1;37;40mESC[0mESC[5;36;40mxESC[0mESC[1;37;40mESC[0m"},
      {"*%@x@", "ESC[1;1fESC[1;37;40mESC[0mESC[5;36;40mxESC[0mESC[1;37;40mESC[0m"},
      {"%@x@", "ESC[1;1fESC[1;37;40mESC[0mESC[1;36;40mESC[5;36;40mxESC[0mESC[1;37;40mESC[0m"},
      // A pair inside a stretch is translated too; after it the text is back in
      // the line's own colour, not the outer stretch's.
      {"{a~b~c{",
       "ESC[1;1fESC[1;37;40mESC[0mESC[1;33;40maESC[0mESC[1;34;40mbESC[0m"
       "ESC[1;37;40mcESC[0mESC[1;37;40mESC[0m"},
      // An unpaired character is ordinary text; the next pair is still taken.
      {"@ }a}", "ESC[1;1fESC[1;37;40m@ ESC[0mESC[1;37;40maESC[0mESC[1;37;40mESC[0m"},
  };
  for (const Case& c : cases) {
    fake_.line.ClearSent();
    Print(c.text, 15, 1, 1);
    EXPECT_EQ(Sent(), Ansi(c.expected)) << c.text;
  }
}

// The } stretch has no % of its own, so it is steady. The reset that ends it also ends the blink,
// so the line's own 5;37;44 has to be sent again before the c.
TEST_F(OutputTest, BlinkingTextKeepsBlinkingAfterAStretch) {
  Print("a}b}c", 7, 1, 1, 1, 1, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[1;1fESC[5;37;44maESC[0mESC[1;37;44mbESC[0mESC[5;37;44mcESC[0m"));
}

TEST_F(OutputTest, MarkupOffAndSkipMarkup) {
  Print("*@x@", 11, 1, 1, 0);
  EXPECT_EQ(Sent(), Ansi("ESC[1;1fESC[1;36;40m*@x@ESC[0m"));

  // SkipMarkup: the coloured copy keeps every character, the plain copy still
  // loses the prefix combinations, and the flag is used up.
  fake_.line.ClearSent();
  State().SkipMarkup = -1;
  Print("*@x@ {y{", 11, 1, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[1;1fESC[1;36;40m*@x@ {y{ESC[0m"));
  EXPECT_EQ(State().SkipMarkup, 0);
  // The cursor follows the plain copy of 6 characters, although the coloured copy sent 8.
  EXPECT_EQ(State().CursorColumn, 1 + 6);  // "x@ {y{"

  // The print above used up the flag, so it is set again. With UserAnsi 0 the plain copy is the
  // one sent, which makes its missing "*@" visible.
  State().SkipMarkup = -1;
  State().UserAnsi = 0;
  fake_.line.ClearSent();
  Print("*@x@ {y{", 11, 1, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[1;1fx@ {y{ESC[0m"));
}

// Colour 11 on 4 with blink is ignored for this caller. What goes out is the position, the plain
// copy, a reset and the bell asked for by the fifth argument.
TEST_F(OutputTest, MonochromeCallerGetsPositionPlainCopyAndReset) {
  State().UserAnsi = 0;
  PrintText("}A}: Read", 11, 4, 1, 1, 5, 43, 0, 0, 0, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[5;43fA: ReadESC[0m\a"));
  // The bell is the caller's only; the sysop's copy is grey like the caller's.
  EXPECT_EQ(testing::ScreenRow(5).substr(42, 8), "A: Read ");
  EXPECT_EQ(Screen().At(5, 43).attr, Attr(7, 0));

  std::string fg, bg;
  // The colour table gives way as well: 3 on 4 comes back as white on black while UserAnsi is 0.
  AnsiColorCodes(3, 4, fg, bg);
  EXPECT_EQ(fg + bg, Ansi("ESC[1;37;40m"));
}

// PC colour numbers have blue at 1 and red at 4, ANSI has them the other way round, so the tables
// are not in counting order: 1 becomes 34 and 4 becomes 31. From 8 up the hues repeat with
// intensity 1.
TEST_F(OutputTest, ColourCodesTable) {
  const char* kFg[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;37;",
                         "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
  const char* kBg[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  std::string fg, bg;
  for (int16_t c = 0; c < 16; ++c) {
    AnsiColorCodes(c, 0, fg, bg);
    EXPECT_EQ(fg, "\x1b[" + std::string(kFg[c])) << c;
  }
  for (int16_t c = 0; c < 8; ++c) {
    AnsiColorCodes(0, c, fg, bg);
    EXPECT_EQ(bg, kBg[c]) << c;
  }
  // Text colours outside 0 to 15 fall back to white and backgrounds outside 0 to 7 to black, below
  // the range as well as above it.
  AnsiColorCodes(-1, -1, fg, bg);
  EXPECT_EQ(fg + bg, Ansi("ESC[1;37;40m"));
  AnsiColorCodes(20, 9, fg, bg);
  EXPECT_EQ(fg + bg, Ansi("ESC[1;37;40m"));
}

// Values that are too large stop at row 23 or column 80, negative ones at 1. A 0 keeps the
// cursor's value, for row and column separately: {0, 3} takes row 7 from State and column 3 from
// the call.
TEST_F(OutputTest, PositionIsClampedToTheOutputArea) {
  struct Case {
    int16_t row, column;
    const char* position;
  };
  const std::vector<Case> cases = {
      {30, 95, "ESC[23;80f"}, {-4, -9, "ESC[1;1f"}, {0, 0, "ESC[7;12f"}, {0, 3, "ESC[7;3f"}};
  for (const Case& c : cases) {
    // A print moves the cursor in State and the cases with 0 depend on it, so it is set afresh for
    // each case.
    State().CursorRow = 7;
    State().CursorColumn = 12;
    fake_.line.ClearSent();
    Print("", 15, c.row, c.column);
    const std::string position = Ansi(c.position);
    EXPECT_EQ(Sent().substr(0, position.size()), position) << c.row << "," << c.column;
  }
}

// The columns fit (80 - length) / 2 with 1 as the least: 76 gives 2, 78 gives 1, and 80 gives 0,
// raised to 1. Text of 81 characters is too long to centre and keeps the cursor's column, 7.
TEST_F(OutputTest, CentringOnThePlainCopy) {
  struct Case {
    size_t length;
    int16_t column;
  };
  const std::vector<Case> cases = {{80, 1}, {78, 1}, {76, 2}, {0, 40}, {81, 7}};
  for (const Case& c : cases) {
    State().CursorColumn = 7;
    fake_.line.ClearSent();
    // Markup in the text does not count: the plain copy is centred.
    std::string text = c.length ? "{" + std::string(c.length, 'x') + "{" : "";
    PrintText(text, 13, 0, 0, 0, 3, 0, 0, 1, 0, 1);
    const std::string position = "\x1b[3;" + std::to_string(c.column) + "f";
    EXPECT_EQ(Sent().substr(0, position.size()), position) << c.length;
  }
}

// 75 + 10 would be 85, so the column stops at 80. The second print counts the two letters and not
// their markup: 10 + 2 = 12.
TEST_F(OutputTest, ColumnAdvancesByThePlainCopyAndStopsAt80) {
  Print("0123456789", 15, 2, 75);
  EXPECT_EQ(State().CursorColumn, 80);
  Print("}ab}", 15, 2, 10);
  EXPECT_EQ(State().CursorColumn, 12);
}

// The tenth argument sets the letter case, 1 for upper and -1 for lower, and the eighth the number
// of line feeds. The change must not reach the sequences, since a terminal reads their final m in
// lower case.
TEST_F(OutputTest, LetterCaseAndNewline) {
  PrintText("aB{c{", 15, 0, 0, 0, 2, 1, 1, 0, 1, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[2;1fESC[1;37;40mABESC[0mESC[1;33;40mCESC[0mESC[1;37;40mESC[0m\r\n"));
  EXPECT_EQ(State().CursorRow, 3);
  EXPECT_EQ(State().CursorColumn, 1);
  fake_.line.ClearSent();
  PrintText("aB", 15, 0, 0, 0, 2, 1, 0, 0, -1, 1);
  EXPECT_EQ(Sent(), Ansi("ESC[2;1fESC[1;37;40mabESC[0m"));
}

// LocalMode cuts off the caller and DisplayOn the sysop's screen; each switch leaves the other
// side working.
TEST_F(OutputTest, LocalRunSendsNothingAndDisplayOffDrawsNothing) {
  State().LocalMode = 1;
  Print("}A}: Read", 11, 5, 43);
  NewLines(2);
  ClearToEol(5, 1, 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(testing::ScreenRow(5).substr(42, 7), "       ");  // cleared again by ClearToEol

  State().LocalMode = 0;
  State().DisplayOn = 0;
  Screen().Reset();
  Print("}A}: Read", 11, 5, 43);
  EXPECT_EQ(testing::ScreenRow(5), std::string(80, ' '));
  EXPECT_FALSE(Sent().empty());
}

TEST_F(OutputTest, NewLinesPastTheBottomRow) {
  // A count of 0 sends nothing and keeps the column, whereas a real feed returns it to 1.
  NewLines(0);
  EXPECT_EQ(Sent(), "");
  State().CursorColumn = 9;
  NewLines(0);
  EXPECT_EQ(State().CursorColumn, 9);

  // The first step goes from 22 to 23 with one line end, the next two are past the bottom and send
  // two: 1 + 2 + 2 = 5.
  State().CursorRow = 22;
  NewLines(3);
  EXPECT_EQ(Sent(), "\r\n\r\n\r\n\r\n\r\n");  // one extra for each step past row 23
  EXPECT_EQ(State().CursorRow, 23);
  EXPECT_EQ(State().CursorColumn, 1);

  fake_.line.ClearSent();
  // With a bare carriage return in InputText the extra line ends are left out, so three steps from
  // row 23 send three and not six.
  State().InputText = "\r";
  NewLines(3);
  EXPECT_EQ(Sent(), "\r\n\r\n\r\n");
  EXPECT_EQ(State().CursorRow, 23);
}

TEST_F(OutputTest, NewLinesScrollOnlyTheOutputArea) {
  Print("top", 15, 1, 1);
  Print("bottom", 15, 23, 1);
  Screen().Put(24, 1, 'S', 0x70);
  // The last print left the cursor on row 23, so one feed scrolls the window by one row: "bottom"
  // moves to 22 and "top" leaves row 1. The mark on row 24 is below the window and must stay.
  NewLines(1);
  EXPECT_EQ(testing::ScreenRow(22).substr(0, 6), "bottom");
  EXPECT_NE(testing::ScreenRow(1).substr(0, 3), "top");
  EXPECT_EQ(Screen().At(24, 1).ch, 'S');
}

// Backgrounds above 7 lose multiples of 8: 12 becomes 4 (41m), 17 and 25 become 1 (44m), 31
// becomes 7 (47m). Both 40 and -2 end as black.
TEST_F(OutputTest, ClearScreenReducesTheBackground) {
  struct Case {
    int16_t bg;
    const char* piece;
  };
  const std::vector<Case> cases = {{3, "46m"},  {7, "47m"},  {12, "41m"}, {17, "44m"},
                                   {25, "44m"}, {31, "47m"}, {40, "40m"}, {-2, "40m"}};
  for (const Case& c : cases) {
    fake_.line.ClearSent();
    State().CursorRow = 9;
    State().CursorColumn = 9;
    ClearScreen(c.bg);
    EXPECT_EQ(Sent(), Ansi("ESC[1;37;") + c.piece + Ansi("ESC[2J")) << c.bg;
    EXPECT_EQ(State().CursorRow, 1);
    EXPECT_EQ(State().CursorColumn, 1);
  }
  // A caller without ANSI gets a form feed in place of the colour and the clear sequence.
  State().AnsiDetected = 0;
  fake_.line.ClearSent();
  ClearScreen(12);
  EXPECT_EQ(Sent(), "\f");
}

TEST_F(OutputTest, ClearScreenLocallyClearsAndRedrawsTheStatusLine) {
  Print("old text", 15, 10, 10);
  State().ProgramName = "Gatepass StandAlone";
  ClearScreen(12);
  EXPECT_EQ(testing::ScreenRow(10), std::string(80, ' '));
  EXPECT_EQ(Screen().At(10, 10).attr >> 4, 4);  // red
  EXPECT_NE(testing::ScreenRow(24).find("Gatepass StandAlone"), std::string::npos);
  EXPECT_EQ(Screen().Row(), 1);
  EXPECT_EQ(Screen().Column(), 1);

  // The console keeps the clear's white: a monochrome caller's next line shows
  // bright, as it does on the caller's terminal.
  State().UserAnsi = 0;
  Print("after", 11, 2, 1);
  // The same kind of print is grey on black after a colour reset; here it takes over the white on
  // red that ClearScreen(12) left.
  EXPECT_EQ(Screen().At(2, 1).attr, Attr(15, 4));
}

// Covers a row with a visible character, so that blanked cells can be told from untouched ones.
void FillRow(int row) {
  for (int c = 1; c <= 80; ++c) Screen().Put(row, c, 'X', 0x07);
}

// The blank run ends at column + count - 1, so 6 and 50 end at 55. A sum of 81 is refused whole
// and not shortened, as are a start outside the row and a negative count.
TEST_F(OutputTest, ClearMidLineRanges) {
  struct Case {
    int16_t column, count;
    int first, last;  // blanked columns, 0 for none
  };
  const std::vector<Case> cases = {{6, 50, 6, 55}, {40, 40, 40, 79}, {40, 41, 0, 0},
                                   {81, 0, 0, 0},  {0, 5, 0, 0},     {10, -3, 0, 0}};
  for (const Case& c : cases) {
    FillRow(19);
    State().CursorRow = 2;
    State().CursorColumn = 3;
    fake_.line.ClearSent();
    ClearMidLine(19, c.column, c.count, 0);
    const std::string row = testing::ScreenRow(19);
    for (int col = 1; col <= 80; ++col) {
      const bool blank = c.first != 0 && col >= c.first && col <= c.last;
      EXPECT_EQ(row[col - 1], blank ? ' ' : 'X') << c.column << "+" << c.count << " at " << col;
    }
    // A refused call leaves no trace: no bytes and no cursor move.
    if (c.first == 0) {
      EXPECT_EQ(Sent(), "");
      EXPECT_EQ(State().CursorRow, 2);
      EXPECT_EQ(State().CursorColumn, 3);
    }
  }
}

TEST_F(OutputTest, ClearMidLineCallerBytesAndCursor) {
  ClearMidLine(19, 40, 40, 2);
  // This piece goes out twice: before the blanks to reach their start, and after them because
  // writing 40 characters moved the caller's cursor. It has the form of an empty line printed in
  // colour 0.
  const std::string at = Ansi("ESC[19;40fESC[0;30;40mESC[0m");
  EXPECT_EQ(Sent(), at + Ansi("ESC[1;37;42m") + std::string(40, ' ') + at);
  EXPECT_EQ(State().CursorRow, 19);
  EXPECT_EQ(State().CursorColumn, 40);
  EXPECT_EQ(Screen().Row(), 19);
  EXPECT_EQ(Screen().Column(), 40);
  EXPECT_EQ(Screen().At(19, 40).attr >> 4, 2);
  // The run ends at 40 + 40 - 1 = 79, so column 80 keeps its old background.
  EXPECT_EQ(Screen().At(19, 80).attr >> 4, 0);

  // In a local run the shared position stays where it was.
  State().LocalMode = 1;
  State().CursorRow = 4;
  State().CursorColumn = 8;
  ClearMidLine(19, 10, 5, 0);
  EXPECT_EQ(State().CursorRow, 4);
  EXPECT_EQ(State().CursorColumn, 8);
  EXPECT_EQ(Screen().Row(), 4);
  EXPECT_EQ(Screen().Column(), 8);
}

TEST_F(OutputTest, ClearToEol) {
  FillRow(23);
  FillRow(22);
  ClearToEol(23, 40, 0);
  const std::string at = Ansi("ESC[23;40fESC[0;30;40mESC[0m");
  // The caller gets one erase sequence where the local screen gets 41 blank cells.
  EXPECT_EQ(Sent(), at + Ansi("ESC[1;37;40mESC[0K") + at);
  EXPECT_EQ(testing::ScreenRow(23), std::string(39, 'X') + std::string(41, ' '));
  EXPECT_EQ(testing::ScreenRow(22), std::string(80, 'X'));  // no scroll from row 23

  // ANSI sequences go out whatever AnsiDetected says.
  State().AnsiDetected = 0;
  fake_.line.ClearSent();
  ClearToEol(5, 80, 0);
  // The positioning pieces are gone, just as PrintText drops them for a caller without ANSI; the
  // colour and the erase remain.
  EXPECT_EQ(Sent(), Ansi("ESC[1;37;40mESC[0K"));
  fake_.line.ClearSent();
  // Row 24 is below the output area and column 81 is off the row, so both calls are refused.
  ClearToEol(24, 1, 0);
  ClearToEol(5, 81, 0);
  EXPECT_EQ(Sent(), "");
}

// Everything but the markup and prefix characters of a text.
std::string Letters(std::string_view text) {
  std::string out;
  for (char c : text) {
    // MarkupColour is below 0 for a character that is not markup. Unpaired markup stays in the
    // output and paired markup does not, so a comparison has to drop it on both sides.
    if (MarkupColour(c) < 0 && c != '*' && c != '%') out.push_back(c);
  }
  return out;
}

// The caller's stream without its ANSI sequences.
std::string WithoutSequences(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The inner loop stops on the letter that ends the sequence and the outer step passes over it:
    // in "ESC[0mA" it stops at m and goes on with A. An unfinished sequence runs to the end of the
    // text. The cast is there because isalpha must not be given a negative value.
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  }
  return out;
}

TEST_F(OutputTest, AnyMarkupKeepsEveryOtherCharacter) {
  const std::string alphabet = "@^|{}~`*%ab ";
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(1993);
  for (int round = 0; round < 600; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    // The range runs to 17, so the fallback for colours above 15 is tried too.
    const int16_t fg = static_cast<int16_t>(random() % 18);
    const int16_t blink = static_cast<int16_t>(random() % 2);

    State().AnsiDetected = 0;
    fake_.line.ClearSent();
    PrintText(text, fg, 1, blink, 0, 0, 70, 0, 0, 0, 1);
    const std::string plain = Sent();
    EXPECT_EQ(Letters(plain), Letters(text)) << text;

    State().AnsiDetected = dropfile::kTrue;
    fake_.line.ClearSent();
    // From column 70 there are 11 cells left, far fewer than many of these texts need. The column
    // must stop at 80 and the row must stay at 23.
    PrintText(text, fg, 1, blink, 0, 23, 70, 0, 0, 0, 1);
    EXPECT_EQ(Letters(WithoutSequences(Sent())), Letters(text)) << text;
    EXPECT_LE(State().CursorColumn, 80);
    EXPECT_EQ(State().CursorRow, 23);
  }
}

}  // namespace
}  // namespace gatepass::display
