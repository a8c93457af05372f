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

// For a terminal that cannot show Unicode (a locale that is not UTF-8): the
// line-drawing piece a byte's glyph is, double lines taken as single ones, so
// that frames come out in the terminal's own line-drawing set.
enum class FramePiece {
  kNone,
  kHorizontal,
  kVertical,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kTeeRight,  // a vertical line with a branch to the right: ├
  kTeeLeft,   // ┤
  kTeeDown,   // ┬
  kTeeUp,     // ┴
  kCross,
  kFullBlock,
  kShade,
};
FramePiece Cp437FramePiece(uint8_t byte);

// A printable ASCII character (32-126) that stands in for the byte's glyph:
// ASCII as itself, accented letters as the bare letter, frames as "+", "-",
// "|" and "=", blocks as "#", code 0 as a blank.
char Cp437AsciiStandIn(uint8_t byte);

}  // namespace gatepass::platform
