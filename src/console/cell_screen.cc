#include "src/console/cell_screen.h"

#include <algorithm>

#include "src/console/local_console.h"

namespace gatepass::console {

void CellScreen::Reset() {
  cells_.fill(Cell{});
  row_ = 1;
  column_ = 1;
  cursor_visible_ = true;
  attr_ = 7;
  top_ = 1;
  bottom_ = kRows;
  wrap_pending_ = false;
  ++version_;
}

void CellScreen::Locate(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  wrap_pending_ = false;
  ++version_;
}

void CellScreen::SetCursorVisible(bool visible) {
  cursor_visible_ = visible;
  ++version_;
}

void CellScreen::SetColor(int fg, int bg) {
  SetAttribute(
      static_cast<uint8_t>(MakeAttribute(static_cast<int16_t>(fg), static_cast<int16_t>(bg))));
}

void CellScreen::SetAttribute(uint8_t attr) {
  attr_ = attr;
  ++version_;
}

void CellScreen::Print(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\r' || byte == '\n') {
      NewLine();
      continue;
    }
    if (wrap_pending_) {
      wrap_pending_ = false;
      column_ = 1;
      NextRow();
    }
    cells_[Index(row_, column_)] = Cell{byte, attr_};
    if (column_ < kColumns) {
      ++column_;
    } else {
      wrap_pending_ = true;
    }
  }
  ++version_;
}

void CellScreen::NewLine() {
  wrap_pending_ = false;
  column_ = 1;
  NextRow();
  ++version_;
}

void CellScreen::LineFeed() {
  wrap_pending_ = false;
  NextRow();
  ++version_;
}

void CellScreen::NextRow() {
  if (row_ == bottom_) {
    ScrollUp();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void CellScreen::Clear() {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = 1; c <= kColumns; ++c) cells_[Index(r, c)] = Cell{' ', attr_};
  }
  row_ = top_;
  column_ = 1;
  wrap_pending_ = false;
  ++version_;
}

void CellScreen::ClearAll() {
  cells_.fill(Cell{' ', attr_});
  row_ = 1;
  column_ = 1;
  wrap_pending_ = false;
  ++version_;
}

void CellScreen::SetWindow(int top, int bottom) {
  top_ = std::clamp(top, 1, kRows);
  bottom_ = std::clamp(bottom, top_, kRows);
  ++version_;
}

void CellScreen::ScrollUp() {
  auto first = cells_.begin() + Index(top_, 1);
  auto end = cells_.begin() + Index(bottom_, 1) + kColumns;
  std::copy(first + kColumns, end, first);
  std::fill(end - kColumns, end, Cell{' ', attr_});
  ++version_;
}

void CellScreen::Put(int row, int column, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  cells_[Index(row, column)] = Cell{ch, attr};
  ++version_;
}

CellScreen& Screen() {
  static CellScreen screen;
  return screen;
}

}  // namespace gatepass::console
