// The caller's character set. The door speaks CP437, as every BBS screen and
// text file it shows is written in it; a caller on a UTF-8 terminal gets the
// same glyphs as UTF-8, and what that terminal types comes back as CP437.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "src/line/line_layer.h"

namespace gatepass::line {

class CharsetLayer : public LineLayer {
 public:
  // `utf8` false passes every byte unchanged until SetCallerUtf8(true).
  CharsetLayer(std::unique_ptr<Line> inner, bool utf8) : LineLayer(std::move(inner)), utf8_(utf8) {}

  void PurgeInput() override;
  int16_t CharsWaiting() override;
  uint8_t ReadByte() override;
  // In UTF-8, each byte 128-255 goes out as the UTF-8 form of its CP437
  // glyph; bytes 0-127 (control codes and ANSI sequences with them) stay as
  // they are.
  void SendText(std::string_view text) override;
  bool SetCallerUtf8(bool on) override;

 private:
  // Reads (and in UTF-8 decodes) from the line below until a byte is ready
  // for the door or the line is empty.
  void Fill();
  void Decode(uint8_t byte);
  void Finish(char32_t code_point);
  void StartSequence(int continuation_bytes, char32_t bits, char32_t smallest);

  bool utf8_;
  std::deque<uint8_t> ready_;
  // The sequence being decoded: continuation bytes still to come, the bits so
  // far, and the smallest code point its length may carry (a smaller one is
  // an overlong form and no character).
  int pending_ = 0;
  char32_t bits_ = 0;
  char32_t smallest_ = 0;
};

}  // namespace gatepass::line
