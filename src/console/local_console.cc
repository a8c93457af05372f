#include "src/console/local_console.h"

namespace gatepass::console {

namespace {

constexpr uint8_t kFullBlock = 219;

}  // namespace

void BigText(std::string_view text, std::string_view block_char, int16_t row, int16_t column,
             int16_t attribute) {
  if (text.empty()) return;
  CellScreen& screen = Screen();
  const uint8_t block = block_char.empty() ? kFullBlock : static_cast<uint8_t>(block_char[0]);
  const auto attr = static_cast<uint8_t>(attribute);
  int last_row = 0;
  int last_column = 0;
  for (int r = 0; r < 8; ++r) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto code = static_cast<uint8_t>(text[i]);
      if (code > 127) continue;  // outside the 8x8 table: nothing to draw
      const uint8_t bits = kFont8x8[code * 8 + r];
      for (int dot = 0; dot < 8; ++dot) {
        if ((bits & (0x80 >> dot)) == 0) continue;
        const int cell_row = row + r;
        const int cell_column = column + 8 * static_cast<int>(i) + dot;
        if (cell_row < 1 || cell_row > CellScreen::kRows || cell_column < 1 ||
            cell_column > CellScreen::kColumns) {
          continue;
        }
        screen.Put(cell_row, cell_column, block, attr);
        last_row = cell_row;
        last_column = cell_column;
      }
    }
  }
  if (last_row != 0) screen.Locate(last_row, last_column);
}

// The blank keeps the cell's colour, as the BIOS teletype output did. The
// cursor is left on the blanked cell, where the next typed character goes.
void LocalBackspace(int16_t& row, int16_t& column) {
  CellScreen& screen = Screen();
  int r = screen.Row();
  int c = screen.Column();
  // After a character in the last column the cursor has (for the PC) already
  // moved past it: that character is the one to blank.
  if (screen.WrapPending()) {
    // stays on the last cell
  } else if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = CellScreen::kColumns;
  }
  screen.Put(r, c, ' ', screen.At(r, c).attr);
  screen.Locate(r, c);
  row = static_cast<int16_t>(r);
  column = static_cast<int16_t>(c);
}

void MakeAttribute(int16_t fg, int16_t bg, int16_t& attribute) {
  attribute = MakeAttribute(fg, bg);
}

int16_t MakeAttribute(int16_t fg, int16_t bg) {
  const int blink = (fg & 16) != 0 ? 128 : 0;
  const int background = ((bg & 15) << 4) & 0xFF;
  // The sum lands in a byte, as it did in a register: a background of 8-15
  // carries into the blink bit and past it.
  return static_cast<int16_t>((blink + background + (fg & 15)) & 0xFF);
}

void SplitAttribute(int16_t& fg, int16_t& bg, int16_t attribute) {
  fg = static_cast<int16_t>((attribute & 15) + ((attribute & 128) != 0 ? 16 : 0));
  bg = static_cast<int16_t>((attribute >> 4) & 7);
}

// One page and no snow: the page and fast arguments have nothing to choose.
void SaveScreen(ScreenImage& image, int16_t, int16_t) {
  const auto& cells = Screen().cells();
  for (size_t i = 0; i < cells.size(); ++i) {
    image[i] = static_cast<uint16_t>(cells[i].ch | (cells[i].attr << 8));
  }
}

}  // namespace gatepass::console
