// The caller's line behind a board that keeps the telnet session with the
// caller itself but copies the door's output to it raw (GATEPASS_TELNET=escape).
// Every 0xFF the door sends is doubled, so that the caller's client reads it
// as data and not as the start of a command; nothing is negotiated, and what
// the board passes on from the caller is taken as it comes.
#pragma once

#include <memory>
#include <string_view>

#include "src/line/line_layer.h"

namespace gatepass::line {

class IacEscapeLine : public LineLayer {
 public:
  explicit IacEscapeLine(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {}

  void SendText(std::string_view text) override;
};

}  // namespace gatepass::line
