// The program's only input loop, reading the caller's line and the local
// keyboard together, and the two pause prompts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::lintel {

// The result is left in State().InputText: the text as typed, "-1" after the
// time-out, Esc when the sysop pressed Escape in chat.
void GetInput(int16_t max_length, int32_t timeout_seconds, int16_t echo_fg, int16_t echo_bg,
              int16_t auto_enter, std::string_view prompt, int16_t prompt_fg,
              int16_t prompt_bg, int16_t prompt_row, int16_t prompt_column, int16_t echo);

// Sets Framework().LastKeyCode from a key string: its first two bytes as a
// little-endian 16-bit number (an extended key 0, scan gives scan x 256).
void KeyCodeOf(std::string_view key);

void PauseForEnter();
void PauseOrExit();

}  // namespace gatepass::lintel
