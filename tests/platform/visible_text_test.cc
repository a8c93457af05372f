#include "src/platform/visible_text.h"

#include <gtest/gtest.h>

namespace gatepass::platform {
namespace {

// True when `text` holds a byte a terminal or a line-based log acts on: C0,
// DEL, a raw C1 byte, or a C1 code written in UTF-8.
bool HoldsControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte >= 0x80 && byte < 0xA0) {
      // A continuation byte of a character is fine, unless it follows C2.
      if (i == 0 || static_cast<unsigned char>(text[i - 1]) == 0xC2 ||
          static_cast<unsigned char>(text[i - 1]) < 0x80) {
        return true;
      }
    }
  }
  return false;
}

TEST(VisibleTextTest, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Jane Doe", "Jane Doe"},
      {"C:\\BBS\\DOOR.SYS", "C:\\BBS\\DOOR.SYS"},  // a DOS path reads as typed
      {"a\x1b]2;PWNED\x07z", "a\\x1b]2;PWNED\\x07z"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"one\r\ntwo\tthree", "one\\x0d\\x0atwo\\x09three"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // U+009B, CSI in UTF-8
      {"\xc2\x9d"
       "0;x",
       "\\u009d0;x"},  // U+009D, OSC
      {"\x9b"
       "31m",
       "\\x9b31m"},  // a raw C1 byte
      {"J\xc3\xbcrgen \xe2\x86\x92 \xf0\x9f\x98\x80",
       "J\xc3\xbcrgen \xe2\x86\x92 \xf0\x9f\x98\x80"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},     // U+00A0 is no control
      {"\xc0\x9b", "\\xc0\\x9b"},           // an overlong form of CSI
      {"cut \xe2\x86", "cut \\xe2\\x86"},   // a character cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string shown = VisibleText(c.in);
    EXPECT_EQ(shown, c.out);
    EXPECT_FALSE(HoldsControl(shown));
  }
}

TEST(VisibleTextTest, LinesKeepTheirEndsAndNothingElse) {
  EXPECT_EQ(VisibleLines("row one\nrow two\r\nrow \x1b[1mthree\n"),
            "row one\nrow two\nrow \\x1b[1mthree\n");
  // A carriage return alone would overwrite the line on a terminal.
  EXPECT_EQ(VisibleLines("sent 10%\rsent 20%\r"), "sent 10%\\x0dsent 20%\\x0d");
}

// Every single byte and every two-byte sequence comes out without a control:
// no input slips a raw one through.
TEST(VisibleTextTest, NoInputLeavesAControl) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      const std::string shown = VisibleLines(in);
      std::string without_line_ends;
      for (char c : shown) {
        if (c != '\n') without_line_ends += c;
      }
      ASSERT_FALSE(HoldsControl(without_line_ends)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace gatepass::platform
