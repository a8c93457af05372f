#include "src/display/markup.h"

#include <array>

#include "src/display/output.h"
#include "src/dropfile/door_state.h"

namespace gatepass::display {

namespace {

constexpr char kEsc = '\x1b';
constexpr size_t kSequenceLength = 10;  // ESC [ i ; 3 f ; 4 b m
constexpr size_t kIntensityDigit = 2;

bool IsPrefix(char c) { return c == '*' || c == '%'; }

}  // namespace

int16_t MarkupColour(char c) {
  switch (c) {
    case '@':
      return 11;
    case '^':
      return 12;
    case '|':
      return 13;
    case '{':
      return 14;
    case '}':
      return 15;
    case '~':
      return 9;
    case '`':
      return 10;
    default:
      return -1;
  }
}

void AnsiColorCodes(int16_t fg, int16_t bg, std::string& fg_piece, std::string& bg_piece) {
  // A monochrome caller gets plain white whatever the text asks for.
  if (dropfile::State().UserAnsi == 0) {
    fg = 15;
    bg = 0;
  }
  static constexpr std::array<const char*, 16> kForeground = {
      "0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;37;",
      "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
  static constexpr std::array<const char*, 8> kBackground = {"40m", "44m", "42m", "46m",
                                                             "41m", "45m", "43m", "47m"};
  fg_piece = std::string(1, kEsc) + "[" + kForeground[fg >= 0 && fg <= 15 ? fg : 15];
  bg_piece = kBackground[bg >= 1 && bg <= 7 ? bg : 0];
}

std::string ColourSequence(int16_t fg, int16_t bg) {
  std::string fg_piece, bg_piece;
  AnsiColorCodes(fg, bg, fg_piece, bg_piece);
  return fg_piece + bg_piece;
}

void MakeBlink(std::string& text, int16_t colour) {
  if (text.size() < kSequenceLength) return;
  if (colour > 7) {
    text.insert(0, text, 0, kSequenceLength);
    text[kSequenceLength + kIntensityDigit] = '5';
  } else {
    text[kIntensityDigit] = '5';
  }
}

std::string StripMarkupPrefixes(std::string_view text) {
  std::string plain(text);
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

namespace {

// The first markup character at or after `from` that has a partner further on,
// or npos. A character with no partner is passed over as ordinary text.
size_t FindOpening(const std::string& text, size_t from) {
  std::array<size_t, 256> last{};
  last.fill(std::string::npos);
  for (size_t i = from; i < text.size(); ++i) last[static_cast<uint8_t>(text[i])] = i;
  for (size_t i = from; i < text.size(); ++i) {
    size_t partner = last[static_cast<uint8_t>(text[i])];
    if (MarkupColour(text[i]) >= 0 && partner != std::string::npos && partner > i) return i;
  }
  return std::string::npos;
}

void RemoveFirst(std::string& text, char c) {
  size_t at = text.find(c);
  if (at != std::string::npos) text.erase(at, 1);
}

}  // namespace

void TranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                     int16_t blink) {
  const std::string reset = std::string(1, kEsc) + "[0m";
  size_t from = 0;  // the scan resumes just after the last opening character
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

}  // namespace gatepass::display
