// The sysop's keys during input: time, level, switches, display, chat, shell.
#pragma once

#include <cstdint>

#include "src/console/local_console.h"

namespace gatepass::lintel {

// Consulted by GetInput with Framework().LastKeyCode for every local key.
// Returns true when the input must end at once (Escape in chat).
bool HandleSysopKey(int16_t key_code);

// Redraws rows 1-23 of a saved screen on the caller's terminal and locally.
void RestoreScreen(const console::ScreenImage& image);

}  // namespace gatepass::lintel
