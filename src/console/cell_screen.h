// The local screen as data: 80x25 cells of a CP437 character and a PC text
// attribute, with a cursor, a current colour and a scrolling window. The
// text-screen driver operations and the console device (ansi_console.h) write
// into it; the renderer only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gatepass::console {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

class CellScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  CellScreen() { Reset(); }
  void Reset();  // blank cells in 7 on 0, cursor 1,1 visible, window 1..25

  // Text-screen driver. Rows and columns are 1-based.
  void Locate(int row, int column);  // clamped to the screen
  void SetCursorVisible(bool visible);
  void SetColor(int fg, int bg);  // fg 0-31 (16+ blinks), bg 0-7
  void SetAttribute(uint8_t attr);
  // Writes each byte as a glyph at the cursor in the current colour and moves
  // on, wrapping at column 80 and scrolling inside the window; 13 and 10 move to
  // column 1 of the next line (scrolling at the window's bottom).
  void Print(std::string_view text);
  void NewLine();
  // Down one row in the same column, scrolling at the window's bottom (the
  // console device's line feed).
  void LineFeed();
  void Clear();                         // the window, in the current colour; cursor to its top
  void ClearAll();                      // all 25 rows
  void SetWindow(int top, int bottom);  // 1..23 or 1..25
  void ScrollUp();                      // the window, one row

  int Row() const { return row_; }
  int Column() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  // A glyph went into column 80 and the wrap waits for the next one: the
  // cursor shows on that last cell, but the next character goes one further.
  bool WrapPending() const { return wrap_pending_; }
  uint8_t Attribute() const { return attr_; }
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  void Put(int row, int column, uint8_t ch, uint8_t attr);
  const std::array<Cell, kRows * kColumns>& cells() const { return cells_; }

  // Bumped on every change; the renderer redraws only when it moved.
  uint64_t version() const { return version_; }

 private:
  static int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  std::array<Cell, kRows * kColumns> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = true;
  uint8_t attr_ = 7;
  int top_ = 1;
  int bottom_ = kRows;
  uint64_t version_ = 0;
  // A glyph went into column 80: the cursor stays there and the next glyph
  // wraps first, so a full 80-column line followed by a line end does not
  // leave an empty row, and a full bottom row does not scroll the screen.
  bool wrap_pending_ = false;
  void NextRow();  // the row below, scrolling at the window's bottom
};

// The one local screen of the process.
CellScreen& Screen();

}  // namespace gatepass::console
