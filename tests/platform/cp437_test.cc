#include "src/platform/cp437.h"

#include <gtest/gtest.h>

namespace gatepass::platform {
namespace {

// Frames drawn for a terminal without Unicode: single and double lines are
// the same piece of the terminal's line-drawing set.
TEST(Cp437FramePieceTest, SingleAndDoubleLinesGiveTheSamePiece) {
  struct Case {
    uint8_t single_line;
    uint8_t double_line;
    FramePiece piece;
  };
  const Case cases[] = {
      {196, 205, FramePiece::kHorizontal}, {179, 186, FramePiece::kVertical},
      {218, 201, FramePiece::kTopLeft},    {191, 187, FramePiece::kTopRight},
      {192, 200, FramePiece::kBottomLeft}, {217, 188, FramePiece::kBottomRight},
      {195, 204, FramePiece::kTeeRight},   {180, 185, FramePiece::kTeeLeft},
      {194, 203, FramePiece::kTeeDown},    {193, 202, FramePiece::kTeeUp},
      {197, 206, FramePiece::kCross},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.single_line));
    EXPECT_EQ(Cp437FramePiece(c.single_line), c.piece);
    EXPECT_EQ(Cp437FramePiece(c.double_line), c.piece);
  }
  // The mixed corners of the same corner, and what is no line at all.
  EXPECT_EQ(Cp437FramePiece(213), FramePiece::kTopLeft);      // ╒
  EXPECT_EQ(Cp437FramePiece(189), FramePiece::kBottomRight);  // ╜
  EXPECT_EQ(Cp437FramePiece(219), FramePiece::kFullBlock);
  EXPECT_EQ(Cp437FramePiece(177), FramePiece::kShade);
  for (uint8_t none : {uint8_t{'A'}, uint8_t{130}, uint8_t{220}, uint8_t{175}, uint8_t{224}}) {
    EXPECT_EQ(Cp437FramePiece(none), FramePiece::kNone) << static_cast<int>(none);
  }
}

TEST(Cp437AsciiStandInTest, EveryByteGetsPrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = Cp437AsciiStandIn(static_cast<uint8_t>(byte));
    EXPECT_TRUE(c >= 32 && c <= 126) << byte;
  }
  struct Case {
    uint8_t byte;
    char stand_in;
  };
  const Case cases[] = {{'A', 'A'}, {'~', '~'}, {0, ' '},   {128, 'C'}, {130, 'e'}, {154, 'U'},
                        {165, 'N'}, {196, '-'}, {205, '='}, {186, '|'}, {201, '+'}, {217, '+'},
                        {218, '+'}, {219, '#'}, {223, '#'}, {224, 'a'}, {241, '+'}, {255, ' '}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437AsciiStandIn(c.byte), c.stand_in) << static_cast<int>(c.byte);
  }
}

}  // namespace
}  // namespace gatepass::platform
