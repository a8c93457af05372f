/*
 * Feeds strings of text and escape sequences to an AnsiConsole and reads the result back from the
 * CellScreen it draws on: cells, cursor and colour. The console carries a half-read sequence from
 * one Write to the next, while the screen holds the cells, the cursor and the window, so a test
 * that wants a fresh start resets both. A table checks sequences one by one; the later tests cover
 * erasing, the window, input cut at any byte, the bell and random bytes. The random tests use
 * fixed seeds, so a failing round can be run again.
 */
#include "src/console/ansi_console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace gatepass::console {
namespace {

// Rows and columns count from 1. The attribute byte has the foreground in its low four bits, the
// background in the next three and blink in the top bit; 7 is light grey on black.
struct CellAt {
  int row;
  int column;
  char ch;
  uint8_t attr;
};

// Only the listed cells are compared, so a stray glyph elsewhere goes unnoticed here unless it
// also moves the cursor.
struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<CellAt> cells;  // cells the bytes must leave
  int row;                    // cursor afterwards
  int column;
};

// The console draws on screen_, so screen_ is declared first: it is then built before the console
// and destroyed after it.
class AnsiConsoleTest : public ::testing::Test {
 protected:
  AnsiConsoleTest() : console_(screen_) {}
  CellScreen screen_;
  AnsiConsole console_;
};

// A traced case, "up down forward back": from 10;10, three up gives row 7, one down row 8, five
// forward column 15 and two back column 13, so the cursor ends at 8;13.
TEST_F(AnsiConsoleTest, SequencesLeaveTheirCellsAndCursor) {
  const std::string esc = "\x1b[";
  // Sequence colours count red as 1 and blue as 4, the attribute byte the other way round. So 33
  // (yellow, 3) becomes 6, bold adds 8 for 0xE, and 44 (blue) becomes background 1: together 0x1E.
  // Some literals are split after a hex escape because a following b or c would be read as another
  // hex digit.
  const std::vector<SequenceCase> cases = {
      {"plain text", "Hi", {{1, 1, 'H', 7}, {1, 2, 'i', 7}}, 1, 3},
      {"position", esc + "5;10HX", {{5, 10, 'X', 7}}, 5, 11},
      {"position with f", esc + "3;4fY", {{3, 4, 'Y', 7}}, 3, 5},
      {"position defaults", esc + "9;9H" + esc + "HZ", {{1, 1, 'Z', 7}}, 1, 2},
      {"row only", esc + "7HQ", {{7, 1, 'Q', 7}}, 7, 2},
      {"zero counts as one", esc + "0;0HQ", {{1, 1, 'Q', 7}}, 1, 2},
      {"position clamped", esc + "99;99H", {}, 25, 80},
      {"up down forward back",
       esc + "10;10H" + esc + "3A" + esc + "B" + esc + "5C" + esc + "2D",
       {},
       8,
       13},
      {"moves clamped", esc + "2;2H" + esc + "9A" + esc + "99D", {}, 1, 1},
      {"forward clamped", esc + "99C" + esc + "99B", {}, 25, 80},
      {"save and restore",
       esc + "4;6H" + esc + "s" + esc + "20;1HA" + esc + "uB",
       {{20, 1, 'A', 7}, {4, 6, 'B', 7}},
       4,
       7},
      {"colours", esc + "1;33;44mC", {{1, 1, 'C', 0x1E}}, 1, 2},
      {"blink and reset",
       esc + "5;31mR" + esc + "0mN" + esc + "mM",
       {{1, 1, 'R', 0x84}, {1, 2, 'N', 7}, {1, 3, 'M', 7}},
       1,
       4},
      {"normal intensity keeps colour", esc + "1;32m" + esc + "22mg", {{1, 1, 'g', 0x02}}, 1, 2},
      {"background kept across foreground", esc + "41m" + esc + "36mx", {{1, 1, 'x', 0x43}}, 1, 2},
      {"carriage return and line feed",
       "ab\r\ncd\nef",
       {{1, 1, 'a', 7}, {2, 1, 'c', 7}, {3, 3, 'e', 7}},
       3,
       5},
      {"backspace stops at column one", "ab\b\b\bX", {{1, 1, 'X', 7}, {1, 2, 'b', 7}}, 1, 2},
      {"tab to the next multiple of eight",
       "a\tb\t\tc",
       {{1, 1, 'a', 7}, {1, 9, 'b', 7}, {1, 25, 'c', 7}},
       1,
       26},
      {"tab stops at column 80", esc + "1;78H\tT", {{1, 80, 'T', 7}}, 1, 80},
      {"bell draws nothing",
       "a\x07"
       "b",
       {{1, 1, 'a', 7}, {1, 2, 'b', 7}},
       1,
       3},
      {"cp437 bytes are glyphs",
       "\xdb\x01\xb0",
       {{1, 1, '\xdb', 7}, {1, 2, '\x01', 7}, {1, 3, '\xb0', 7}},
       1,
       4},
      {"wrap at column 80", esc + "1;80HAB", {{1, 80, 'A', 7}, {2, 1, 'B', 7}}, 2, 2},
      {"full line and line end",
       esc + "1;1H" + std::string(80, '=') + "\r\nn",
       {{1, 80, '=', 7}, {2, 1, 'n', 7}},
       2,
       2},
      {"unknown sequence swallowed",
       esc + "12;5zK" + esc + "?25lL",
       {{1, 1, 'K', 7}, {1, 2, 'L', 7}},
       1,
       3},
      {"two-byte escape swallowed",
       "\x1b"
       "cA",
       {{1, 1, 'A', 7}},
       1,
       2},
      {"broken by a control", esc + "12\rW", {{1, 1, 'W', 7}}, 1, 2},
      {"escape restarts a sequence", esc + "5\x1b[2;2HV", {{2, 2, 'V', 7}}, 2, 3},
      {"overlong sequence dropped to its end",
       esc + std::string(100, '1') + "mO",
       {{1, 1, 'O', 7}},
       1,
       2},
      {"huge parameter", esc + "99999999999999999999;3HP", {{25, 3, 'P', 7}}, 25, 4},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects are reset, or the colour, cursor or unfinished sequence of one case would leak
    // into the next.
    screen_.Reset();
    console_.Reset();
    console_.Write(c.bytes);
    for (const CellAt& cell : c.cells) {
      // Plain char may be signed; without the cast a glyph such as 0xDB would be widened as a
      // negative number.
      EXPECT_EQ(screen_.At(cell.row, cell.column), (Cell{static_cast<uint8_t>(cell.ch), cell.attr}))
          << "at " << cell.row << "," << cell.column;
    }
    EXPECT_EQ(screen_.Row(), c.row);
    EXPECT_EQ(screen_.Column(), c.column);
  }
}

// Looks at every cell of the screen, which the table test does not. In ESC ( B the final B belongs
// to the escape: ending it at the bracket would leave a B on the screen.
TEST_F(AnsiConsoleTest, NothingOfASwallowedSequenceIsShown) {
  const std::string esc = "\x1b[";
  console_.Write(esc + "1;2;3x" + esc + "?7h" + esc + std::string(40, ';') + "H" + "\x1b(B" + esc +
                 "=5m" + esc + "1:2m");
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    // ASSERT stops at the first wrong cell, where EXPECT could report up to 2000 of them.
    for (int c = 1; c <= CellScreen::kColumns; ++c) ASSERT_EQ(screen_.At(r, c), Cell{});
  }
}

// The 44m near the start stays in force throughout, so blanks come out as 0x17: light grey on
// blue.
TEST_F(AnsiConsoleTest, EraseDisplayAndLineUseTheCurrentColour) {
  const std::string esc = "\x1b[";
  // 25 rows of 80 fill the screen exactly. The last glyph leaves the cursor at column 80 with the
  // wrap still pending, so nothing scrolls.
  for (int r = 1; r <= 25; ++r) screen_.Print(std::string(80, 'x'));
  // Set after the fill, so that rows 24 and 25 also hold an x and can show whether an erase went
  // past the window.
  screen_.SetWindow(1, 23);
  // K without a number erases from the cursor to the end of the row, the cursor's own cell
  // included: columns 41 to 80 here.
  console_.Write(esc + "10;41H" + esc + "44m" + esc + "K");
  EXPECT_EQ(screen_.At(10, 40).ch, 'x');
  EXPECT_EQ(screen_.At(10, 41), (Cell{' ', 0x17}));
  EXPECT_EQ(screen_.At(10, 80), (Cell{' ', 0x17}));
  // 1K erases from column 1 up to and including the cursor, so column 5 goes and column 6 stays.
  console_.Write(esc + "11;5H" + esc + "1K");
  EXPECT_EQ(screen_.At(11, 5).ch, ' ');
  EXPECT_EQ(screen_.At(11, 6).ch, 'x');
  console_.Write(esc + "12;5H" + esc + "2K");
  EXPECT_EQ(screen_.At(12, 80).ch, ' ');
  // J without a number erases from the cursor to the end of the window: the rest of row 20, then
  // rows 21 to 23.
  console_.Write(esc + "20;10H" + esc + "J");
  EXPECT_EQ(screen_.At(20, 9).ch, 'x');
  EXPECT_EQ(screen_.At(20, 10).ch, ' ');
  EXPECT_EQ(screen_.At(23, 80).ch, ' ');
  EXPECT_EQ(screen_.At(24, 1).ch, 'x');  // the status rows are outside the window
  // 1J is the reverse: rows 1 and 2 whole, then row 3 up to and including column 3.
  console_.Write(esc + "3;3H" + esc + "1J");
  EXPECT_EQ(screen_.At(2, 80).ch, ' ');
  EXPECT_EQ(screen_.At(3, 3).ch, ' ');
  EXPECT_EQ(screen_.At(3, 4).ch, 'x');

  // The cursor is first moved away from the corner, so that the checks below show 2J bringing it
  // home to 1;1.
  console_.Write(esc + "15;15H" + esc + "2J");
  for (int r = 1; r <= 23; ++r) ASSERT_EQ(screen_.At(r, 50), (Cell{' ', 0x17})) << r;
  EXPECT_EQ(screen_.At(25, 80).ch, 'x');
  EXPECT_EQ(screen_.Row(), 1);
  EXPECT_EQ(screen_.Column(), 1);
}

TEST_F(AnsiConsoleTest, CallerScreensStayInsideTheWindow) {
  const std::string esc = "\x1b[";
  screen_.SetWindow(1, 23);
  // Row 25 lies below the window and is clamped to its bottom row, 23.
  console_.Write(esc + "25;1HX");
  EXPECT_EQ(screen_.At(23, 1).ch, 'X');
  EXPECT_EQ(screen_.At(25, 1).ch, ' ');
  // A line feed keeps the column, so Y lands in column 1 only because the cursor was put there
  // first. Each of the two feeds scrolls one row, which takes X from row 23 to row 21.
  console_.Write(esc + "23;1H" + "\n\n" + "Y");
  EXPECT_EQ(screen_.At(23, 1).ch, 'Y');  // line feeds scrolled the window
  EXPECT_EQ(screen_.At(21, 1).ch, 'X');
  EXPECT_EQ(screen_.At(24, 1).ch, ' ');
}

TEST_F(AnsiConsoleTest, SequencesSplitAcrossWritesWork) {
  // A gets 0x0C, red 4 plus 8 for bold. Moving the cursor leaves the colour alone, so B has it
  // too; 0m then puts C back to 7.
  const std::string bytes = "\x1b[1;31mA\x1b[12;40HB\x1b[0mC";
  // The cut runs from 0 up to and including the full length, so an empty first or second write is
  // tried as well.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    screen_.Reset();
    console_.Reset();
    console_.Write(bytes.substr(0, cut));
    console_.Write(bytes.substr(cut));
    ASSERT_EQ(screen_.At(1, 1), (Cell{'A', 0x0C})) << cut;
    ASSERT_EQ(screen_.At(12, 40), (Cell{'B', 0x0C})) << cut;
    ASSERT_EQ(screen_.At(12, 41), (Cell{'C', 7})) << cut;
  }
  // One byte at a time as well.
  screen_.Reset();
  console_.Reset();
  for (char c : bytes) console_.Write(std::string(1, c));
  EXPECT_EQ(screen_.At(12, 41), (Cell{'C', 7}));
}

TEST_F(AnsiConsoleTest, OneWriteAndByteByByteWritesLeaveTheSameScreen) {
  // A sequence that arrives whole is carried out where it stands; one that
  // arrives a byte at a time is collected first. Both must end alike, at the
  // length limit too (30 parameter bytes are kept, a 31st drops the sequence).
  const std::string parameters = "0123456789;;;?=:";
  const std::string finals = "HfABCDsuJKmxh@~";
  std::mt19937 rng(1996);
  CellScreen bytewise_screen;
  AnsiConsole bytewise(bytewise_screen);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    // Builds at least 300 bytes from random pieces. A piece may end in the middle of a sequence,
    // and the next one then continues or breaks it.
    while (bytes.size() < 300) {
      switch (rng() % 6) {
        case 0: {
          bytes += "\x1b[";
          const size_t count = rng() % 9;
          for (size_t i = 0; i < count; ++i) bytes += parameters[rng() % parameters.size()];
          if (rng() % 8 == 0) bytes += static_cast<char>(0x20 + rng() % 16);  // intermediate
          // One time in ten the final byte is left out, so the sequence runs on into whatever
          // piece comes next.
          if (rng() % 10 != 0) bytes += finals[rng() % finals.size()];
          break;
        }
        case 1: {
          // Near the limit: leading zeros keep the numbers small, so that
          // whether the sequence is kept shows on the screen.
          const std::string tail = rng() % 2 ? "1;44m" : "12;40H";
          const size_t length = 26 + rng() % 8;
          // The tail's last letter is the final byte, not a parameter, hence the + 1. For length
          // 31 and "12;40H" that is 26 zeros and the five bytes "12;40": 31 parameter bytes, one
          // too many. Lengths run from 26 to 33, and the Z shows the colour or place that
          // resulted.
          bytes += "\x1b[" + std::string(length - tail.size() + 1, '0') + tail + "Z";
          break;
        }
        case 2:
          bytes += rng() % 2 ? "\x1b(" : "\x1b";
          break;
        case 3:
          // The literal has six characters, so the index never reaches its closing zero byte.
          bytes += "\r\n\b\t\xdb\x80"[rng() % 6];
          break;
        default:
          bytes += std::string(rng() % 12, static_cast<char>('a' + rng() % 26));
      }
    }
    screen_.Reset();
    console_.Reset();
    bytewise_screen.Reset();
    bytewise.Reset();
    // The two screens must have the same window, or they would scroll differently. Even rounds
    // leave two rows below it, odd rounds use the whole screen.
    const int bottom = round % 2 == 0 ? 23 : 25;
    screen_.SetWindow(1, bottom);
    bytewise_screen.SetWindow(1, bottom);
    console_.Write(bytes);
    // The view points at the loop variable, which is gone after each step, so the console has to
    // keep its own copy of an unfinished sequence.
    for (char c : bytes) bytewise.Write(std::string_view(&c, 1));
    ASSERT_EQ(screen_.cells(), bytewise_screen.cells()) << round;
    ASSERT_EQ(screen_.Row(), bytewise_screen.Row()) << round;
    ASSERT_EQ(screen_.Column(), bytewise_screen.Column()) << round;
    // A colour set after the last glyph shows in no cell, so the current attribute is compared as
    // well.
    ASSERT_EQ(screen_.Attribute(), bytewise_screen.Attribute()) << round;
  }
}

// Goes through the shared ConsoleDevice and Screen rather than the fixture's pair. Two bells give
// two beeps, and the cell after the a stays untouched.
TEST_F(AnsiConsoleTest, BellRingsTheRenderer) {
  testing::FakePlatform fake;
  ConsoleDevice().Write("a\x07\x07");
  EXPECT_EQ(fake.renderer.beeps, 2);
  EXPECT_EQ(Screen().At(1, 2), Cell{});
}

// Nothing is reset between rounds, so a round may begin inside a sequence the last one left open,
// or with the cursor below a window that has just become smaller. That is why rows are checked
// against the whole screen and not the window.
TEST_F(AnsiConsoleTest, RandomBytesNeverCrashNorLeaveTheScreen) {
  std::mt19937 rng(1993);
  const std::string alphabet = "\x1b[;0123456789HfABCDsuJKm?\r\n\b\t\x07 x\xdb";
  for (int round = 0; round < 300; ++round) {
    screen_.SetWindow(1, round % 2 == 0 ? 23 : 25);
    std::string bytes;
    const int length = static_cast<int>(rng() % 400);
    for (int i = 0; i < length; ++i) {
      // A third of the bytes can have any value; the others come from characters that form
      // sequences, which purely random bytes would seldom do.
      bytes.push_back(rng() % 3 == 0 ? static_cast<char>(rng() % 256)
                                     : alphabet[rng() % alphabet.size()]);
    }
    console_.Write(bytes);
    ASSERT_GE(screen_.Row(), 1);
    ASSERT_LE(screen_.Row(), CellScreen::kRows);
    ASSERT_GE(screen_.Column(), 1);
    ASSERT_LE(screen_.Column(), CellScreen::kColumns);
  }
}

}  // namespace
}  // namespace gatepass::console
