#include "src/display/markup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "src/display/output.h"
#include "src/dropfile/door_state.h"

namespace gatepass::display {

namespace {

constexpr char kEsc = '\x1b';
constexpr size_t kSequenceLength = 10;  // ESC [ i ; 3 f ; 4 b m
constexpr size_t kIntensityDigit = 2;

bool IsPrefix(char c) { return c == '*' || c == '%'; }

constexpr int16_t ColourOf(char c) {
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

// The colour of every byte value, looked up once per character of a text.
constexpr std::array<int8_t, 256> kColour = [] {
  std::array<int8_t, 256> colour{};
  for (int c = 0; c < 256; ++c) colour[c] = static_cast<int8_t>(ColourOf(static_cast<char>(c)));
  return colour;
}();

bool IsMarkup(char c) { return kColour[static_cast<uint8_t>(c)] >= 0; }

// A colour sequence to put in, reset included: ESC[0m and up to two
// ten-character sequences.
struct Piece {
  static constexpr size_t kCapacity = 4 + 2 * kSequenceLength;
  std::array<char, kCapacity> bytes{};
  size_t size = 0;

  void Set(std::string_view sequence) {
    constexpr std::string_view kReset = "\x1b[0m";
    std::copy(kReset.begin(), kReset.end(), bytes.begin());
    std::copy(sequence.begin(), sequence.end(), bytes.begin() + kReset.size());
    size = kReset.size() + sequence.size();
  }
  std::string_view view() const { return std::string_view(bytes.data(), size); }
};

}  // namespace

int16_t MarkupColour(char c) { return kColour[static_cast<uint8_t>(c)]; }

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
  // The kept characters are copied once, in order, rather than the rest of the
  // text being moved up at every combination removed. At a position a
  // three-character combination goes first, then a two-character one; the
  // character that has then come up into the position is kept as it is, even
  // when it is a prefix itself ("*@*@" keeps "*@").
  std::string plain;
  plain.reserve(text.size());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    size_t ordinary = i;
    while (ordinary < size && !IsPrefix(text[ordinary])) ++ordinary;
    plain.append(text.substr(i, ordinary - i));
    i = ordinary;
    if (i == size) break;
    if (i + 2 < size && IsPrefix(text[i + 1]) && text[i] != text[i + 1] && IsMarkup(text[i + 2])) {
      i += 3;
    }
    if (i + 1 < size && IsPrefix(text[i]) && IsMarkup(text[i + 1])) i += 2;
    if (i < size) plain += text[i++];
  }
  return plain;
}

MarkupCount CountMarkup(std::string_view text) {
  MarkupCount count;
  for (char c : text) ++count.occurrences[static_cast<uint8_t>(c)];
  for (size_t c = 0; c < count.occurrences.size(); ++c) {
    if (kColour[c] >= 0) count.pairs += count.occurrences[c] / 2;
  }
  return count;
}

void AppendTranslatedMarkup(std::string& out, std::string_view text, const MarkupCount& count,
                            int16_t fg, int16_t bg, int16_t blink) {
  if (count.pairs == 0) {
    out.append(text);
    return;
  }
  Piece after_close;
  {
    std::string sequence = ColourSequence(fg, bg);
    if (blink != 0) MakeBlink(sequence, fg);
    after_close.Set(sequence);
  }
  // The opening sequence of colour k (1..15), blinking or not, made once.
  std::array<Piece, 32> openings{};
  auto opening = [&](int16_t k, bool blinks) -> std::string_view {
    Piece& piece = openings[static_cast<size_t>(k) * 2 + (blinks ? 1 : 0)];
    if (piece.size == 0) {
      std::string sequence = ColourSequence(k, bg);
      if (blinks) MakeBlink(sequence, k);
      piece.Set(sequence);
    }
    return piece.view();
  };

  // One pass from the left; the ordinary text between the pairs' characters
  // goes over in pieces. An opening takes the prefixes written just before it,
  // but never across a colour sequence already put in: only the characters
  // since the last pair character count.
  out.reserve(out.size() + text.size() + count.pairs * kMaxPairGrowth);
  std::array<size_t, 256> seen{};
  size_t copied = 0;  // the text before this position is in `out` or was markup
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (kColour[byte] < 0) continue;
    const size_t nth = seen[byte]++;
    const bool closes = nth % 2 == 1;
    if (!closes && nth + 1 == count.occurrences[byte]) continue;  // no partner
    if (closes) {
      out.append(text.substr(copied, i - copied));
      out += after_close.view();
      copied = i + 1;
      continue;
    }
    int16_t colour = kColour[byte];
    const size_t run = i - copied;
    const char before = run >= 1 ? text[i - 1] : '\0';
    const char before2 = run >= 2 ? text[i - 2] : '\0';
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
    out.append(text.substr(copied, run - prefixes));
    out += opening(colour, stretch_blinks);
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

void RemovePairedMarkup(std::string& plain, const MarkupCount& count) {
  // What stays moves up in place; once the last one is gone the rest stays
  // where it is.
  std::array<size_t, 256> to_remove{};
  for (size_t c = 0; c < to_remove.size(); ++c) {
    if (kColour[c] >= 0) to_remove[c] = count.occurrences[c] / 2 * 2;
  }
  size_t left = count.pairs * 2;
  size_t kept = 0;
  size_t i = 0;
  for (; i < plain.size() && left > 0; ++i) {
    const char c = plain[i];
    size_t& remove = to_remove[static_cast<uint8_t>(c)];
    if (remove > 0) {
      --remove;
      --left;
      continue;
    }
    plain[kept++] = c;
  }
  if (kept < i) plain.erase(kept, i - kept);
}

void TranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                     int16_t blink) {
  const MarkupCount count = CountMarkup(coloured);
  if (count.pairs == 0) return;
  std::string out;
  AppendTranslatedMarkup(out, coloured, count, fg, bg, blink);
  coloured = std::move(out);
  RemovePairedMarkup(plain, count);
}

}  // namespace gatepass::display
