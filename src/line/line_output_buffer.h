// Gathers the text sent to the caller and passes it on in one piece when the
// door is about to wait (Flush) or when a lot has gathered. A screen that the
// door builds from dozens of small pieces then goes out in a write or two
// instead of one each; the bytes and their order are exactly the same.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "src/line/line_layer.h"

namespace gatepass::line {

class OutputBuffer : public LineLayer {
 public:
  // Gathered text goes on once it reaches this size; text at least this
  // long goes on at once, behind what was gathered, without being copied.
  static constexpr size_t kFlushAt = 16 * 1024;

  explicit OutputBuffer(std::unique_ptr<Line> inner) : LineLayer(std::move(inner)) {}
  ~OutputBuffer() override;

  void SendText(std::string_view text) override;
  void Flush() override;
  // What was gathered goes out before the line closes (the idle re-open, the
  // end of the call) or drops its line signals.
  void Close() override;
  void SetDtr(int16_t on) override;

 private:
  std::string pending_;
};

std::unique_ptr<Line> MakeOutputBuffer(std::unique_ptr<Line> inner);

}  // namespace gatepass::line
