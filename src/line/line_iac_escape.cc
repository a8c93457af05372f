#include "src/line/line_iac_escape.h"

#include <string>

#include "src/line/line_settings.h"
#include "src/line/telnet_codec.h"

namespace gatepass::line {

void IacEscapeLine::SendText(std::string_view text) {
  // Most screens hold no 0xFF at all: they go down as they are.
  if (text.find('\xFF') == std::string_view::npos) {
    LineLayer::SendText(text);
    return;
  }
  std::string wire;
  wire.reserve(text.size() + 16);
  AppendDoubledIac(text, wire);
  LineLayer::SendText(wire);
}

std::unique_ptr<Line> MakeIacEscapeLayer(std::unique_ptr<Line> inner) {
  return std::make_unique<IacEscapeLine>(std::move(inner));
}

}  // namespace gatepass::line
