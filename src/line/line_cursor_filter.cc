#include "src/line/line_cursor_filter.h"

#include <algorithm>
#include <utility>

#include "src/line/line_settings.h"

namespace gatepass::line {

namespace {

constexpr uint8_t kEscape = 27;

}  // namespace

CursorReportFilter::CursorReportFilter(std::unique_ptr<Line> inner, std::function<int64_t()> now_ms)
    : LineLayer(std::move(inner)), now_ms_(std::move(now_ms)) {}

void CursorReportFilter::PurgeInput() {
  inner().PurgeInput();
  ready_.clear();
  held_.clear();
  stage_ = Stage::kNone;
  // Answers not yet taken were received input too: a purge before a probe
  // must not let an old answer count for it.
  reports_.clear();
}

int16_t CursorReportFilter::CharsWaiting() {
  Fill();
  return ready_.empty() ? 0 : 1;
}

uint8_t CursorReportFilter::ReadByte() {
  Fill();
  if (ready_.empty()) return 0;
  uint8_t byte = ready_.front();
  ready_.pop_front();
  return byte;
}

std::vector<CursorReport> CursorReportFilter::TakeCursorReports() {
  return std::exchange(reports_, {});
}

int CursorReportFilter::WakeAfterMs() {
  const int below = inner().WakeAfterMs();
  if (stage_ == Stage::kNone) return below;
  const int64_t due = held_since_ms_ + kHoldMs - now_ms_();
  const int held = static_cast<int>(due < 0 ? 0 : due);
  return below < 0 ? held : std::min(below, held);
}

void CursorReportFilter::Fill() {
  // One byte ready is enough: reading further would only pile the caller's
  // typing up here instead of in the line's own buffer.
  while (ready_.empty() && inner().CharsWaiting() != 0) Take(inner().ReadByte());
  PassNotice();
  // The time is judged only after the line was read: an answer whose rest
  // waits in the line's buffer (the door was busy, not the caller slow) is
  // still taken whole.
  if (ready_.empty() && stage_ != Stage::kNone && now_ms_() - held_since_ms_ >= kHoldMs) {
    Release();
  }
}

void CursorReportFilter::StartHold() {
  held_.assign(1, static_cast<char>(kEscape));
  stage_ = Stage::kEscape;
  held_since_ms_ = now_ms_();
  digits_ = 0;
  row_ = 0;
  column_ = 0;
}

void CursorReportFilter::Release() {
  ready_.insert(ready_.end(), held_.begin(), held_.end());
  held_.clear();
  stage_ = Stage::kNone;
}

void CursorReportFilter::Take(uint8_t byte) {
  bool fits = false;
  switch (stage_) {
    case Stage::kNone:
      if (byte == kEscape) {
        StartHold();
      } else {
        ready_.push_back(byte);
      }
      return;
    case Stage::kEscape:
      fits = byte == '[';
      if (fits) stage_ = Stage::kBracket;
      break;
    case Stage::kBracket:
    case Stage::kSemicolon:
      fits = IsDigit(byte);
      if (fits) {
        stage_ = stage_ == Stage::kBracket ? Stage::kRow : Stage::kColumn;
        digits_ = 0;
      }
      break;
    case Stage::kRow:
    case Stage::kColumn:
      if (byte == ';' && stage_ == Stage::kRow) {
        fits = true;
        stage_ = Stage::kSemicolon;
      } else if (byte == 'R' && stage_ == Stage::kColumn) {
        if (reports_.size() < kMaxReports) reports_.push_back(CursorReport{row_, column_});
        held_.clear();
        stage_ = Stage::kNone;
        return;
      } else {
        fits = IsDigit(byte) && digits_ < kMaxDigits;
      }
      break;
  }
  if (fits) {
    held_.push_back(static_cast<char>(byte));
    if (IsDigit(byte)) {
      int& number = stage_ == Stage::kRow ? row_ : column_;
      number = number * 10 + (byte - '0');
      ++digits_;
    }
    return;
  }
  // Not an answer after all. Only the first held byte is an Escape, so no
  // answer can start inside what was held; the byte that broke it may start
  // one itself.
  Release();
  if (byte == kEscape) {
    StartHold();
  } else {
    ready_.push_back(byte);
  }
}

std::unique_ptr<Line> MakeCursorReportFilter(std::unique_ptr<Line> inner) {
  return std::make_unique<CursorReportFilter>(std::move(inner));
}

}  // namespace gatepass::line
