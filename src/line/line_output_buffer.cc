/*
 * Holds small sends in pending_ and empties it before a large send, a DTR change or a close, so no
 * later step overtakes earlier text.
 */
#include "src/line/line_output_buffer.h"

namespace gatepass::line {

OutputBuffer::~OutputBuffer() { Flush(); }

void OutputBuffer::SendText(std::string_view text) {
  // With 16000 bytes pending, 383 more still fit; 384 reach the limit, so the 16000 go out and the
  // 384 wait.
  if (pending_.size() + text.size() < kFlushAt) {
    pending_.append(text);
    return;
  }
  Flush();
  if (text.size() >= kFlushAt) {
    inner().SendText(text);
    PassNotice();
  } else {
    pending_.append(text);
  }
}

void OutputBuffer::Flush() {
  if (pending_.empty()) return;
  inner().SendText(pending_);
  pending_.clear();  // the storage stays for the next screen
  PassNotice();
}

void OutputBuffer::Close() {
  Flush();
  LineLayer::Close();
}

void OutputBuffer::SetDtr(int16_t on) {
  Flush();
  LineLayer::SetDtr(on);
}

std::unique_ptr<Line> MakeOutputBuffer(std::unique_ptr<Line> inner) {
  return std::make_unique<OutputBuffer>(std::move(inner));
}

}  // namespace gatepass::line
