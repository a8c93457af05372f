// Takes the terminal's cursor-position answers (ESC [ row ; column R) out of
// what the caller types. A line-mode client sends the answer to the start-up
// probe only with its next Enter, long after the probe gave up; left in the
// input, its "R" would pick Receive at the first-level screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/line/line_layer.h"
#include "src/platform/clock.h"

namespace gatepass::line {

class CursorReportFilter : public LineLayer {
 public:
  // A held beginning of an answer with nothing after it (the Escape key on
  // its own, most often) goes on to the door after this long.
  static constexpr int64_t kHoldMs = 300;
  // Digits in one number of an answer; more are no answer.
  static constexpr size_t kMaxDigits = 4;
  // Answers kept for TakeCursorReports; later ones are dropped until then.
  static constexpr size_t kMaxReports = 16;

  explicit CursorReportFilter(std::unique_ptr<Line> inner,
                              std::function<int64_t()> now_ms = platform::MonotonicMs);

  void PurgeInput() override;
  int16_t CharsWaiting() override;
  uint8_t ReadByte() override;
  std::vector<CursorReport> TakeCursorReports() override;
  // A held beginning falls due kHoldMs after it came.
  int WakeAfterMs() override;

 private:
  // How far the held bytes have come: ESC, ESC [, the row's digits, the
  // semicolon, the column's digits.
  enum class Stage { kNone, kEscape, kBracket, kRow, kSemicolon, kColumn };

  // Reads from the line below until a byte is ready for the door or the line
  // has no more, then lets a hold that has waited long enough go.
  void Fill();
  void Take(uint8_t byte);
  void StartHold();
  // The held bytes are no answer: they go on, in the order they came.
  void Release();
  static bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

  std::function<int64_t()> now_ms_;
  std::deque<uint8_t> ready_;
  std::string held_;
  Stage stage_ = Stage::kNone;
  int64_t held_since_ms_ = 0;
  size_t digits_ = 0;
  int row_ = 0;
  int column_ = 0;
  std::vector<CursorReport> reports_;
};

}  // namespace gatepass::line
