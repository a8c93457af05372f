#include "src/display/markup.h"

#include <array>
#include <utility>
#include <vector>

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

void TranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                     int16_t blink) {
  // One pass from the left. A markup character is an opening when the same
  // character comes again further on; the next one closes it, and the scan
  // goes on inside the stretch, so stretches may nest or overlap. An opening
  // takes the prefixes written just before it, but never across a colour
  // sequence already put in.
  const std::string& text = coloured;
  const size_t size = text.size();
  constexpr size_t kNone = std::string::npos;
  std::vector<size_t> next_same(size, kNone);
  std::array<size_t, 256> seen;
  seen.fill(kNone);
  for (size_t i = size; i-- > 0;) {
    const auto byte = static_cast<uint8_t>(text[i]);
    next_same[i] = seen[byte];
    seen[byte] = i;
  }
  std::vector<bool> closes(size, false);
  std::array<int, 256> pairs{};

  const std::string reset = std::string(1, kEsc) + "[0m";
  std::string after_close = ColourSequence(fg, bg);
  if (blink != 0) MakeBlink(after_close, fg);

  std::string out;
  out.reserve(size + size / 2);
  size_t run_start = 0;  // where the text after the last sequence put in begins
  for (size_t i = 0; i < size; ++i) {
    if (closes[i]) {
      out += reset;
      out += after_close;
      run_start = out.size();
      continue;
    }
    const char c = text[i];
    int16_t colour = MarkupColour(c);
    const size_t close = colour >= 0 ? next_same[i] : kNone;
    if (close == kNone) {
      out += c;  // ordinary text, or markup without a partner
      continue;
    }
    closes[close] = true;
    ++pairs[static_cast<uint8_t>(c)];

    const size_t run = out.size() - run_start;
    const char before = run >= 1 ? out[out.size() - 1] : '\0';
    const char before2 = run >= 2 ? out[out.size() - 2] : '\0';
    size_t prefixes = 0;
    bool stretch_blinks = false;
    if (IsPrefix(before) && IsPrefix(before2) && before != before2) {
      prefixes = 2;
      stretch_blinks = true;
      colour -= 8;
    } else if (before == '*') {
      prefixes = 1;
      colour -= 8;
    } else if (before == '%') {
      prefixes = 1;
      stretch_blinks = true;
    }
    out.resize(out.size() - prefixes);
    std::string opening = ColourSequence(colour, bg);
    if (stretch_blinks) MakeBlink(opening, colour);
    out += reset;
    out += opening;
    run_start = out.size();
  }
  coloured = std::move(out);

  // The plain copy loses the first two of each markup character for every
  // pair translated, wherever they stand in it.
  std::array<int, 256> to_remove{};
  for (size_t c = 0; c < pairs.size(); ++c) to_remove[c] = 2 * pairs[c];
  std::string kept;
  kept.reserve(plain.size());
  for (char c : plain) {
    int& left = to_remove[static_cast<uint8_t>(c)];
    if (left > 0) {
      --left;
      continue;
    }
    kept += c;
  }
  plain = std::move(kept);
}

}  // namespace gatepass::display
