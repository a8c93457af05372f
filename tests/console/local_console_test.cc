#include "src/console/local_console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"

namespace gatepass::console {
namespace {

bool FontDot(char ch, int dot_row, int dot) {
  return (kFont8x8[static_cast<uint8_t>(ch) * 8 + dot_row] & (0x80 >> dot)) != 0;
}

TEST(AttributeTest, MakeAndSplit) {
  struct Case {
    int16_t fg, bg, attribute;
  };
  for (const Case& c : {Case{31, 4, 207}, Case{15, 1, 31}, Case{7, 0, 7}, Case{28, 0, 140},
                        Case{16, 7, 240}, Case{0, 7, 112}}) {
    SCOPED_TRACE(::testing::Message() << c.fg << " on " << c.bg);
    EXPECT_EQ(MakeAttribute(c.fg, c.bg), c.attribute);
    int16_t made = -1;
    MakeAttribute(c.fg, c.bg, made);
    EXPECT_EQ(made, c.attribute);
    int16_t fg = -1, bg = -1;
    SplitAttribute(fg, bg, c.attribute);
    EXPECT_EQ(fg, c.fg);
    EXPECT_EQ(bg, c.bg);
  }
  // A background above 7 lands in the blink bit, kept within the byte.
  EXPECT_EQ(MakeAttribute(7, 9), 0x97);
  EXPECT_EQ(MakeAttribute(7, 31), 0xF7);
  // A blinking foreground on such a background still gives a byte.
  EXPECT_EQ(MakeAttribute(31, 15), 0x7F);
  EXPECT_EQ(MakeAttribute(16, 8), 0x00);
  for (int16_t fg : {-1, 0, 15, 16, 31, 32767}) {
    for (int16_t bg : {-1, 0, 7, 8, 15, 32767}) {
      const int16_t attribute = MakeAttribute(fg, bg);
      EXPECT_TRUE(attribute >= 0 && attribute <= 255) << fg << " on " << bg;
    }
  }
}

TEST(FontTest, HoldsThePcGlyphs) {
  // Code 0 and the blank draw nothing; the smiley and the letters are the PC's.
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(kFont8x8[r], 0);
    EXPECT_EQ(kFont8x8[' ' * 8 + r], 0);
  }
  const uint8_t kSmiley[8] = {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E};
  const uint8_t kE[8] = {0xFE, 0x62, 0x68, 0x78, 0x68, 0x62, 0xFE, 0x00};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(kFont8x8[1 * 8 + r], kSmiley[r]);
    EXPECT_EQ(kFont8x8['E' * 8 + r], kE[r]);
  }
  int lit = 0;
  for (int code = 33; code < 127; ++code) {
    uint8_t any = 0;
    for (int r = 0; r < 8; ++r) any |= kFont8x8[code * 8 + r];
    lit += any != 0;
  }
  EXPECT_EQ(lit, 127 - 33);  // every printable character draws something
}

TEST(BigTextTest, ErrorLettersTouchOnlySetDots) {
  testing::FakePlatform fake;
  CellScreen& screen = Screen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) screen.Put(r, c, '.', 0x07);
  }
  BigText("ERROR!", "#", 8, 20, 207);
  const std::string text = "ERROR!";
  int min_row = 99, max_row = 0, min_col = 99, max_col = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool dot = false;
      if (r >= 8 && r <= 15 && c >= 20 && c <= 67) {
        dot = FontDot(text[(c - 20) / 8], r - 8, (c - 20) % 8);
      }
      const Cell expected = dot ? Cell{'#', 207} : Cell{'.', 0x07};
      ASSERT_EQ(screen.At(r, c), expected) << r << "," << c;
      if (dot) {
        min_row = std::min(min_row, r);
        max_row = std::max(max_row, r);
        min_col = std::min(min_col, c);
        max_col = std::max(max_col, c);
      }
    }
  }
  // The letters reach from row 8 and column 20 into the last letter's cell.
  EXPECT_EQ(min_row, 8);
  EXPECT_EQ(min_col, 20);
  EXPECT_GE(max_col, 60);
  EXPECT_LE(max_row, 15);
  // The cursor stays on the last dot drawn.
  EXPECT_TRUE(FontDot('!', screen.Row() - 8, (screen.Column() - 20) % 8));
  EXPECT_GE(screen.Column(), 60);
}

TEST(BigTextTest, EmptyBlockCharIsTheFullBlockAndEmptyTextDrawsNothing) {
  testing::FakePlatform fake;
  CellScreen& screen = Screen();
  const uint64_t before = screen.version();
  BigText("", "#", 1, 1, 7);
  EXPECT_EQ(screen.version(), before);
  BigText("E", "", 1, 1, 0x1F);
  EXPECT_EQ(screen.At(1, 1), (Cell{219, 0x1F}));  // row 0 of E is FE
  EXPECT_EQ(screen.At(1, 8), Cell{});
  // Drawing that runs off the screen is cut, never written elsewhere.
  BigText("EE", "*", 20, 75, 7);
  EXPECT_EQ(screen.At(20, 75).ch, '*');
  EXPECT_EQ(screen.At(21, 1), Cell{});
}

TEST(LocalBackspaceTest, Corners) {
  struct Case {
    int16_t row, column, want_row, want_column;
  };
  for (const Case& c :
       {Case{5, 1, 4, 80}, Case{1, 1, 1, 1}, Case{10, 40, 10, 39}, Case{25, 80, 25, 79}}) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    testing::FakePlatform fake;
    CellScreen& screen = Screen();
    screen.Put(c.want_row, c.want_column, 'x', 0x1E);
    screen.Locate(c.row, c.column);
    int16_t row = 0, column = 0;
    LocalBackspace(row, column);
    EXPECT_EQ(row, c.want_row);
    EXPECT_EQ(column, c.want_column);
    // Blanked, keeping its colour; the cursor on it.
    EXPECT_EQ(screen.At(c.want_row, c.want_column), (Cell{' ', 0x1E}));
    EXPECT_EQ(screen.Row(), c.want_row);
    EXPECT_EQ(screen.Column(), c.want_column);
  }
}

TEST(LocalBackspaceTest, AfterTheLastColumnBlanksThatColumnFirst) {
  testing::FakePlatform fake;
  CellScreen& screen = Screen();
  screen.SetWindow(1, 23);
  screen.Locate(5, 1);
  screen.Print(std::string(80, 'a'));  // the wrap waits for the next glyph
  int16_t row = 0, column = 0;
  LocalBackspace(row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 80);
  EXPECT_EQ(screen.At(5, 80).ch, ' ');
  EXPECT_EQ(screen.At(5, 79).ch, 'a');
  LocalBackspace(row, column);
  EXPECT_EQ(column, 79);
  EXPECT_EQ(screen.At(5, 79).ch, ' ');
  EXPECT_EQ(screen.At(6, 1).ch, ' ');  // nothing wrapped onto the next row
}

TEST(SaveScreenTest, CopiesCharacterLowAttributeHigh) {
  testing::FakePlatform fake;
  CellScreen& screen = Screen();
  screen.Put(1, 1, 'A', 0x1E);
  screen.Put(2, 3, 0xDB, 0xCF);
  screen.Put(25, 80, 'z', 0x70);
  ScreenImage image{};
  SaveScreen(image, 0, 1);
  EXPECT_EQ(image[0], 0x1E41);
  EXPECT_EQ(image[80 + 2], 0xCFDB);
  EXPECT_EQ(image[1999], 0x707A);
  EXPECT_EQ(image[1], 0x0720);  // a blank in light grey on black
}

}  // namespace
}  // namespace gatepass::console
