// Code page 437, the PC's character set, and Unicode: the glyph of every byte
// for the sysop's terminal and for a caller whose terminal speaks UTF-8.
#pragma once

#include <cstdint>
#include <optional>

namespace gatepass::platform {

// The PC's glyph for `byte`, the control codes 1-31 and 127 included (code 0
// shows as a blank).
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte for a code point: ASCII as itself, anything else only when
// one of the bytes 128-255 shows it. The control-code glyphs (the arrows,
// smileys and the like of 1-31 and 127) are never given back as control codes,
// so typing one cannot inject an Escape or a line end.
std::optional<uint8_t> Cp437FromUnicode(char32_t code_point);

}  // namespace gatepass::platform
