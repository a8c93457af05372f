/*
 * Drives a CellScreen directly, without escape sequences, and checks printing, wrapping,
 * scrolling, clearing, clamping and the version number. The screen is 25 rows of 80 cells counted
 * from 1, and it keeps one cursor, colour and window from call to call, so the tests set these
 * before they print. Each test makes its own screen and none depends on another.
 */
#include "src/console/cell_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace gatepass::console {
namespace {

// Gives the glyphs of a row without their colours. The text always has 80 characters, blanks
// included, so callers cut it with substr or compare it with a full row.
std::string RowText(const CellScreen& screen, int row) {
  std::string text;
  for (int c = 1; c <= CellScreen::kColumns; ++c)
    text.push_back(static_cast<char>(screen.At(row, c).ch));
  return text;
}

TEST(CellScreenTest, PrintWritesGlyphsInTheCurrentColourAndMovesOn) {
  CellScreen screen;
  screen.Locate(3, 10);
  // 28 is 16 for blink plus colour 12, so the byte is 0x80 + 0x10 for the blue background + 0x0C,
  // which is 0x9C.
  screen.SetColor(28, 1);  // blinking light red on blue
  screen.Print(std::string("A\x01\x07", 3));
  EXPECT_EQ(screen.At(3, 10), (Cell{'A', 0x9C}));
  EXPECT_EQ(screen.At(3, 11).ch, 0x01);  // control codes are glyphs here
  EXPECT_EQ(screen.At(3, 12).ch, 0x07);
  EXPECT_EQ(screen.Column(), 13);
  EXPECT_EQ(screen.At(3, 13), Cell{});
}

TEST(CellScreenTest, LineEndsMoveToColumnOneOfTheNextRow) {
  CellScreen screen;
  screen.Locate(2, 40);
  // Here a carriage return alone also starts a new row, unlike in AnsiConsole, where it only goes
  // back to column 1 of the same row.
  screen.Print("ab\rc\nd");
  EXPECT_EQ(screen.At(3, 1).ch, 'c');
  EXPECT_EQ(screen.At(4, 1).ch, 'd');
  EXPECT_EQ(screen.Row(), 4);
  EXPECT_EQ(screen.Column(), 2);
}

TEST(CellScreenTest, WrapsAtColumnEightyOnlyWhenMoreFollows) {
  CellScreen screen;
  screen.Locate(5, 79);
  screen.Print("xy");
  // A full line ends at column 80; the line end that follows moves one row.
  EXPECT_EQ(screen.Row(), 5);
  EXPECT_EQ(screen.Column(), 80);
  // The wrap put off at column 80 happens now, before z is drawn, and takes it to 6;1.
  screen.Print("z");
  EXPECT_EQ(screen.At(6, 1).ch, 'z');
  screen.Locate(7, 80);
  screen.Print("q");
  // q left a wrap pending on row 7. NewLine must take its place and not add to it, or the cursor
  // would end on row 9 with an empty row between.
  screen.NewLine();
  EXPECT_EQ(screen.Row(), 8);
  EXPECT_EQ(screen.Column(), 1);
}

TEST(CellScreenTest, ScrollsInsideTheWindowAndLeavesTheStatusRows) {
  CellScreen screen;
  screen.Locate(24, 1);
  screen.Print("status row 24");
  screen.Locate(1, 1);
  screen.Print("first");
  screen.Locate(2, 1);
  screen.Print("second");
  screen.SetWindow(1, 23);
  screen.Locate(23, 1);
  screen.Print("bottom");
  // Row 23 is the window's last, so rows 1 to 23 move up by one: "first" is lost, "second" goes to
  // row 1 and "bottom" to row 22.
  screen.NewLine();
  EXPECT_EQ(RowText(screen, 1).substr(0, 6), "second");
  EXPECT_EQ(RowText(screen, 22).substr(0, 6), "bottom");
  EXPECT_EQ(RowText(screen, 23), std::string(80, ' '));
  EXPECT_EQ(RowText(screen, 24).substr(0, 13), "status row 24");
  EXPECT_EQ(screen.Row(), 23);
}

TEST(CellScreenTest, FullBottomRowOfTheWholeScreenDoesNotScroll) {
  CellScreen screen;
  screen.Locate(1, 1);
  screen.Print("top");
  screen.Locate(25, 1);
  // The 80th glyph fills the last cell of the screen. Wrapping at once would scroll "top" away.
  screen.Print(std::string(80, '#'));
  EXPECT_EQ(RowText(screen, 1).substr(0, 3), "top");
  EXPECT_EQ(RowText(screen, 25), std::string(80, '#'));
}

TEST(CellScreenTest, ClearBlanksTheWindowInTheCurrentColourAndHomesTheCursor) {
  CellScreen screen;
  screen.Locate(24, 1);
  screen.Print("keep");
  screen.Locate(10, 10);
  screen.Print("gone");
  screen.SetWindow(1, 23);
  // White 15 on red 4 gives 0x4F.
  screen.SetColor(15, 4);
  screen.Locate(12, 12);
  screen.Clear();
  EXPECT_EQ(screen.At(10, 10), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.At(23, 80), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.At(24, 1).ch, 'k');
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);

  // ClearAll takes no notice of the window, so row 24 goes as well, in the same colour.
  screen.ClearAll();
  EXPECT_EQ(screen.At(24, 1), (Cell{' ', 0x4F}));
}

TEST(CellScreenTest, LocateAndWindowStayOnTheScreen) {
  CellScreen screen;
  screen.Locate(0, 0);
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
  screen.Locate(99, 99);
  EXPECT_EQ(screen.Row(), 25);
  EXPECT_EQ(screen.Column(), 80);
  // The top is clamped from 30 to 25. A bottom of 2 would then lie above it and is raised to 25,
  // which leaves a window of one row.
  screen.SetWindow(30, 2);
  EXPECT_EQ(screen.WindowTop(), 25);
  EXPECT_EQ(screen.WindowBottom(), 25);
  screen.Put(26, 1, 'x', 7);  // off the screen: ignored
  screen.Put(1, 81, 'x', 7);
  // A Put off the screen is dropped, not clamped, so the corner cell stays blank.
  EXPECT_EQ(screen.At(25, 80).ch, ' ');
}

TEST(CellScreenTest, EveryChangeMovesTheVersion) {
  CellScreen screen;
  uint64_t version = screen.version();
  // Compares with the version seen last and then remembers the new one, so each call reports only
  // what changed since the call before.
  auto moved = [&] {
    const bool changed = screen.version() != version;
    version = screen.version();
    return changed;
  };
  screen.Locate(2, 2);
  EXPECT_TRUE(moved());
  screen.SetCursorVisible(false);
  EXPECT_TRUE(moved());
  screen.Print("x");
  EXPECT_TRUE(moved());
  screen.Put(1, 1, 'y', 7);
  EXPECT_TRUE(moved());
  screen.ScrollUp();
  EXPECT_TRUE(moved());
  // Nothing happened since the last call, so the version must stand still: reading it is not a
  // change.
  EXPECT_FALSE(moved());
}

}  // namespace
}  // namespace gatepass::console
