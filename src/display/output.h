// The one output path to the caller and the local screen: colour markup, ANSI
// for the caller, the shared cursor position and the clearing operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::display {

// The two halves of an ANSI set-graphic-rendition sequence for fg on bg.
void AnsiColorCodes(int16_t fg, int16_t bg, std::string& fg_piece, std::string& bg_piece);

// Prints `text` to the caller (when the run is remote) and to the local screen
// (when the display is on), starting at CursorRow/CursorColumn or at row/column
// when they are non-zero. See the markup rules in markup.h.
void PrintText(std::string_view text, int16_t fg, int16_t bg, int16_t blink, int16_t beep,
               int16_t row, int16_t column, int16_t newline, int16_t centre,
               int16_t letter_case, int16_t markup);

void NewLines(int16_t count);
void ClearScreen(int16_t bg);
void ClearMidLine(int16_t row, int16_t column, int16_t count, int16_t bg);
void ClearToEol(int16_t row, int16_t column, int16_t bg);

// The console device keeps a colour of its own, apart from the text-screen
// driver's, as the DOS console driver did. Tests put it back to light grey on
// black (the colour after ESC[0m) between cases.
void ResetConsoleColour();

}  // namespace gatepass::display
