// Small utilities of the local PC: the existence test, block letters, the
// destructive backspace, colour attributes, the screen copy and the delay.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/console/cell_screen.h"
#include "src/platform/errors.h"

namespace gatepass::console {

// 8x8 block letters of `text` (codes 0-127) made of the first character of
// `block_char` (219 when empty), top left at row, column; clear dots untouched.
void BigText(std::string_view text, std::string_view block_char, int16_t row, int16_t column,
             int16_t attribute);

// Blanks the cell before the local cursor (wrapping to the end of the previous
// row; not moving at the top left) and returns its 1-based position.
void LocalBackspace(int16_t& row, int16_t& column);

void MakeAttribute(int16_t fg, int16_t bg, int16_t& attribute);
int16_t MakeAttribute(int16_t fg, int16_t bg);
void SplitAttribute(int16_t& fg, int16_t& bg, int16_t attribute);

// A copy of the 2000 cells: character in the low byte, attribute in the high.
using ScreenImage = std::array<uint16_t, CellScreen::kRows * CellScreen::kColumns>;
void SaveScreen(ScreenImage& image, int16_t page, int16_t fast);

// The PC 8x8 font, codes 0-127, 8 bytes each, top row first, MSB leftmost.
extern const std::array<uint8_t, 128 * 8> kFont8x8;

}  // namespace gatepass::console
