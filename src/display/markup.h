// The door's colour markup: seven enclosing characters, each selecting a
// colour, and the prefixes "*" (normal intensity) and "%" (blink) before an
// opening character. Turns a text into the coloured ANSI copy and the plain
// copy that callers without colour see.
#pragma once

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

// Translates every marked stretch of `coloured` (a colour sequence for fg on bg
// followed by the text) into ANSI colour, and removes the markup characters of
// each translated pair from `plain`. Unpaired markup stays as ordinary text.
void TranslateMarkup(std::string& coloured, std::string& plain, int16_t fg, int16_t bg,
                     int16_t blink);

}  // namespace gatepass::display
