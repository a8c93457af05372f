// The markup translation against the straightforward way of doing it: erase
// each prefix combination where it stands, and rebuild the line for every pair
// found. Those are slow on long lines but easy to check by eye; the real ones
// must give the same bytes on awkward and on random texts.
#include "src/display/markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "tests/support/fakes.h"

namespace gatepass::display {
namespace {

using dropfile::State;

bool IsPrefix(char c) { return c == '*' || c == '%'; }

std::string ReferenceStripMarkupPrefixes(std::string plain) {
  const size_t positions = plain.size();
  for (size_t pos = 0; pos < positions && pos < plain.size(); ++pos) {
    if (pos + 2 < plain.size() && IsPrefix(plain[pos]) && IsPrefix(plain[pos + 1]) &&
        plain[pos] != plain[pos + 1] && MarkupColour(plain[pos + 2]) >= 0) {
      plain.erase(pos, 3);
    }
    if (pos + 1 < plain.size() && IsPrefix(plain[pos]) && MarkupColour(plain[pos + 1]) >= 0) {
      plain.erase(pos, 2);
    }
  }
  return plain;
}

// The first markup character at or after `from` that has a partner further on.
size_t FindOpening(const std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (MarkupColour(text[i]) >= 0 && text.find(text[i], i + 1) != std::string::npos) return i;
  }
  return std::string::npos;
}

void RemoveFirst(std::string& text, char c) {
  const size_t at = text.find(c);
  if (at != std::string::npos) text.erase(at, 1);
}

void ReferenceTranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                              int16_t blink) {
  const std::string reset = "\x1b[0m";
  size_t from = 0;
  for (;;) {
    const size_t open = FindOpening(coloured, from);
    if (open == std::string::npos) return;
    const char marker = coloured[open];
    const size_t close = coloured.find(marker, open + 1);
    int16_t colour = MarkupColour(marker);
    RemoveFirst(plain, marker);
    RemoveFirst(plain, marker);

    size_t head_length = open;
    bool stretch_blinks = false;
    const char before = open >= 1 ? coloured[open - 1] : '\0';
    const char before2 = open >= 2 ? coloured[open - 2] : '\0';
    if (IsPrefix(before) && IsPrefix(before2) && before != before2) {
      head_length = open - 2;
      stretch_blinks = true;
      colour -= 8;
    } else if (before == '*') {
      head_length = open - 1;
      colour -= 8;
    } else if (before == '%') {
      head_length = open - 1;
      stretch_blinks = true;
    }
    std::string inner = ColourSequence(colour, bg) + coloured.substr(open + 1, close - open - 1);
    if (stretch_blinks) MakeBlink(inner, colour);
    std::string tail = ColourSequence(fg, bg) + coloured.substr(close + 1);
    if (blink != 0) MakeBlink(tail, fg);
    coloured = coloured.substr(0, head_length) + reset + inner + reset + tail;
    from = open + 1;
  }
}

// What PrintText sends, put together from the reference pieces.
std::string ReferenceCallerBytes(const std::string& text, int16_t fg, int16_t bg, int16_t blink,
                                 int16_t row, int16_t column, int16_t letter_case, int16_t markup) {
  std::string body = text;
  if (letter_case == 1) body = dropfile::UpperCase(body);
  if (letter_case == -1) body = dropfile::LowerCase(body);
  std::string coloured = ColourSequence(fg, bg) + body;
  if (blink != 0) MakeBlink(coloured, fg);
  std::string plain = body;
  if (markup != 0) {
    plain = ReferenceStripMarkupPrefixes(plain);
    if (State().SkipMarkup == 0) ReferenceTranslateMarkup(coloured, plain, fg, bg, blink);
  }
  if (State().AnsiDetected != dropfile::kTrue) return plain;
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f" +
         (State().UserAnsi == dropfile::kTrue ? coloured : plain) + "\x1b[0m";
}

struct Colours {
  int16_t fg, bg, blink;
};

// Colours above and below 8, out of range, with and without blink.
const std::vector<Colours> kColours = {{15, 0, 0}, {11, 1, 1}, {7, 4, 0}, {3, 2, 1},
                                       {0, 7, 1},  {20, 9, 0}, {-1, 0, 1}};

// Texts where the order of the steps matters.
const std::vector<std::string> kTricky = {
    "",
    "plain text",
    "}A}: Read",
    "*@x@ %^y^ %*|z| *%{w{ ~v~ `u`",
    "*",
    "%",
    "*@",
    "%*@",
    "abc*",
    "abc%*",
    "x*%",
    "@abc*@",
    "*@*@",
    "**@x@",
    "%%@x@",
    "*%*@x@",
    "%*%@x@",
    "%**@x@",
    "*@%@*@",
    "*%@%*@",
    "@*@",
    "@%@",
    "a @ b",
    "a *@ b",
    "@@",
    "@@@",
    "@@@@",
    "@ab@c@",
    "{a~b~c{",
    "{a~b{c~",
    "@a^b@c^d@",
    "*@a%^b@c^",
    "%*{%*{x{%*{",
    "@*^x^@",
    "}*}",
    "%}%}%}",
    "PRESS %`B` to }B}EGIN, or any other key to abort. >> ",
    "\x1b[1;31m@red@\x1b[0m",
    "@03@ @CLS@ @PAUSE@",
};

class MarkupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State() = {};
    State().UserAnsi = dropfile::kTrue;
  }
  void TearDown() override { State() = {}; }

  // Both ways of translating `text`, for colour and for monochrome callers.
  void ExpectSameAsReference(const std::string& text) {
    EXPECT_EQ(StripMarkupPrefixes(text), ReferenceStripMarkupPrefixes(text)) << text;
    for (int16_t user_ansi : {dropfile::kTrue, int16_t{0}}) {
      State().UserAnsi = user_ansi;
      for (const Colours& c : kColours) {
        std::string coloured = ColourSequence(c.fg, c.bg) + text;
        if (c.blink != 0) MakeBlink(coloured, c.fg);
        std::string plain = StripMarkupPrefixes(text);
        std::string expected_coloured = coloured;
        std::string expected_plain = plain;
        TranslateMarkup(coloured, plain, c.fg, c.bg, c.blink);
        ReferenceTranslateMarkup(expected_coloured, expected_plain, c.fg, c.bg, c.blink);
        EXPECT_EQ(coloured, expected_coloured) << text << " fg " << c.fg << " bg " << c.bg
                                               << " blink " << c.blink << " ansi " << user_ansi;
        EXPECT_EQ(plain, expected_plain) << text << " fg " << c.fg << " ansi " << user_ansi;
      }
    }
  }
};

TEST_F(MarkupTest, TrickyTextsMatchTheReference) {
  for (const std::string& text : kTricky) ExpectSameAsReference(text);
}

TEST_F(MarkupTest, RandomTextsMatchTheReference) {
  // Mostly markup and prefixes, so that pairs nest, overlap and run unpaired.
  const std::string alphabet = "@^|{}~`*%*%ab ";
  std::mt19937 random(1994);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 60, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ExpectSameAsReference(text);
    if (HasFailure()) return;  // one failing text is enough to read
  }
}

TEST_F(MarkupTest, LongLinesMatchTheReference) {
  // Pairs spread over a long line, prefixes at its ends, an odd one out.
  std::string text = "%*";
  for (int i = 0; i < 300; ++i) text += i % 3 ? "@ab@ " : "*%^c|d^| ";
  text += "{*%";
  ExpectSameAsReference(text);
}

TEST_F(MarkupTest, CountMarkupPairsOnlyMarkupCharacters) {
  const MarkupCount count = CountMarkup("@a@ @ ^^ }}} xx **");
  EXPECT_EQ(count.occurrences[static_cast<uint8_t>('@')], 3u);
  EXPECT_EQ(count.occurrences[static_cast<uint8_t>('x')], 2u);
  EXPECT_EQ(count.pairs, 3u);  // one of @, one of ^, one of }; x and * are no markup
}

class PrintTextReferenceTest : public MarkupTest {
 protected:
  testing::FakePlatform fake_;
};

TEST_F(PrintTextReferenceTest, CallerBytesMatchTheReference) {
  // Every kind of caller, letter case, SkipMarkup and markup off, on a mix of
  // the tricky texts and random ones.
  std::vector<std::string> texts = kTricky;
  const std::string alphabet = "@^|{}~`*%aB ";
  std::mt19937 random(1995);
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 90, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  State().LocalMode = 0;
  State().DisplayOn = 0;
  console::Screen().SetWindow(1, 23);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const Colours& c = kColours[i % kColours.size()];
    const int16_t user_ansi = i % 3 == 2 ? 0 : dropfile::kTrue;
    const int16_t ansi = i % 5 == 4 ? 0 : dropfile::kTrue;
    const int16_t skip = i % 7 == 6 ? 1 : 0;
    const auto letter_case = static_cast<int16_t>(static_cast<int>(i % 3) - 1);
    const int16_t markup = i % 11 == 10 ? 0 : 1;

    State().UserAnsi = user_ansi;
    State().AnsiDetected = ansi;
    State().SkipMarkup = skip;
    const std::string expected =
        ReferenceCallerBytes(text, c.fg, c.bg, c.blink, 4, 9, letter_case, markup);
    fake_.line.ClearSent();
    PrintText(text, c.fg, c.bg, c.blink, 0, 4, 9, 0, 0, letter_case, markup);
    ASSERT_EQ(fake_.line.sent(), expected)
        << text << " fg " << c.fg << " ansi " << ansi << " colour " << user_ansi << " skip " << skip
        << " case " << letter_case << " markup " << markup;
  }
}

}  // namespace
}  // namespace gatepass::display
