// The door's colour markup: seven enclosing characters, each selecting a
// colour, and the prefixes "*" (normal intensity) and "%" (blink) before an
// opening character. Turns a text into the coloured ANSI copy and the plain
// copy that callers without colour see.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::display {

// The colour a markup character selects (9 to 15), or -1 for any other byte.
int16_t MarkupColour(char c);

// fgPiece + bgPiece of AnsiColorCodes: always ten characters.
std::string ColourSequence(int16_t fg, int16_t bg);

// Makes `text`, which begins with a colour sequence for `colour`, blink: the
// intensity digit becomes "5"; a bright colour keeps its intensity by getting
// the sequence twice, the second copy blinking.
void MakeBlink(std::string& text, int16_t colour);

// Removes every prefix-and-opening combination ("*@", "%@", "%*@", "*%@", ...)
// from the plain copy, markup character included, in one pass from the left.
std::string StripMarkupPrefixes(std::string_view text);

// How often each byte value stands in a text. A markup character pairs its
// occurrences in order (the first with the second, the third with the fourth;
// an odd last one has no partner), so the counts say which ones are translated.
struct MarkupCount {
  std::array<size_t, 256> occurrences{};
  size_t pairs = 0;  // of all markup characters together
};
MarkupCount CountMarkup(std::string_view text);

// The most a translated pair adds to the coloured copy: a reset and up to two
// colour sequences at each end.
constexpr size_t kMaxPairGrowth = 2 * (4 + 2 * 10);

// Appends `text` (a coloured copy, or the text behind its leading colour
// sequence) to `out` with every pair of `count`, counted on the same text,
// translated into ANSI colour. After a stretch the colour goes back to fg on
// bg, blinking when blink is non-zero.
void AppendTranslatedMarkup(std::string& out, std::string_view text, const MarkupCount& count,
                            int16_t fg, int16_t bg, int16_t blink);

// Removes the markup characters of the pairs of `count` from the plain copy:
// the first two of a character for each of its pairs, wherever they stand.
void RemovePairedMarkup(std::string& plain, const MarkupCount& count);

// Translates every marked stretch of `coloured` (a colour sequence for fg on bg
// followed by the text) into ANSI colour, and removes the markup characters of
// each translated pair from `plain`. Unpaired markup stays as ordinary text.
void TranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                     int16_t blink);

}  // namespace gatepass::display
