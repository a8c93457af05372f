// The console device: bytes written to it are interpreted the way BBS terminals
// do (ANSI-BBS) and land in the cell screen. Unknown or broken sequences are
// swallowed, never shown, and never move the cursor off the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/console/cell_screen.h"

namespace gatepass::console {

class AnsiConsole {
 public:
  explicit AnsiConsole(CellScreen& screen) : screen_(screen) {}
  void Write(std::string_view bytes);
  void Reset();  // forget a half-read sequence and the saved cursor

 private:
  CellScreen& screen_;
  std::string pending_;  // an escape sequence not yet complete
  // An overlong sequence: its bytes are dropped up to its final byte.
  bool skipping_ = false;
  void Execute(std::string_view sequence);
  void Control(uint8_t byte);
  int saved_row_ = 1;
  int saved_column_ = 1;
};

// The console device of the local screen.
AnsiConsole& ConsoleDevice();

// What a BEL does: the wiring of the services points it at the sysop's
// terminal. Until it is set, nothing sounds.
void SetBell(void (*bell)());

}  // namespace gatepass::console
