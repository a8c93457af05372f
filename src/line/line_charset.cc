#include "src/line/line_charset.h"

#include <optional>
#include <string>

#include "src/line/line_settings.h"
#include "src/platform/cp437.h"

namespace gatepass::line {

namespace {

// What a typed character becomes when CP437 has no glyph for it, and what a
// byte that is no UTF-8 becomes.
constexpr uint8_t kNoGlyph = '?';

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void CharsetLayer::PurgeInput() {
  inner().PurgeInput();
  ready_.clear();
  pending_ = 0;
}

int16_t CharsetLayer::CharsWaiting() {
  Fill();
  return ready_.empty() ? 0 : 1;
}

uint8_t CharsetLayer::ReadByte() {
  Fill();
  if (ready_.empty()) return 0;
  uint8_t byte = ready_.front();
  ready_.pop_front();
  return byte;
}

void CharsetLayer::SendText(std::string_view text) {
  if (!utf8_) {
    LineLayer::SendText(text);
    return;
  }
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, platform::Cp437ToUnicode(byte));
    }
  }
  // One send, so that a screen goes out in one piece as before.
  LineLayer::SendText(out);
}

bool CharsetLayer::SetCallerUtf8(bool on) {
  utf8_ = on;
  pending_ = 0;
  return true;
}

void CharsetLayer::Fill() {
  while (ready_.empty() && inner().CharsWaiting() != 0) {
    const uint8_t byte = inner().ReadByte();
    if (utf8_) {
      Decode(byte);
    } else {
      ready_.push_back(byte);
    }
  }
  PassNotice();
}

void CharsetLayer::StartSequence(int continuation_bytes, char32_t bits, char32_t smallest) {
  pending_ = continuation_bytes;
  bits_ = bits;
  smallest_ = smallest;
}

void CharsetLayer::Decode(uint8_t byte) {
  if (pending_ > 0) {
    if (IsContinuation(byte)) {
      bits_ = (bits_ << 6) | (byte & 0x3F);
      if (--pending_ == 0) Finish(bits_);
      return;
    }
    // The sequence broke off: it counts as one unknown character, and the
    // byte that broke it is read afresh.
    pending_ = 0;
    ready_.push_back(kNoGlyph);
  }
  if (byte < 0x80) {
    ready_.push_back(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    StartSequence(1, byte & 0x1F, 0x80);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    StartSequence(2, byte & 0x0F, 0x800);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    StartSequence(3, byte & 0x07, 0x10000);
  } else {
    // A continuation byte on its own, or a byte no UTF-8 text holds (a CP437
    // terminal typing its own code page lands here too).
    ready_.push_back(kNoGlyph);
  }
}

void CharsetLayer::Finish(char32_t code_point) {
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < smallest_ || surrogate || code_point > 0x10FFFF) {
    ready_.push_back(kNoGlyph);
    return;
  }
  std::optional<uint8_t> byte = platform::Cp437FromUnicode(code_point);
  ready_.push_back(byte ? *byte : kNoGlyph);
}

std::unique_ptr<Line> MakeCharsetLayer(std::unique_ptr<Line> inner, CallerCharset charset) {
  if (charset == CallerCharset::kCp437) return inner;
  return std::make_unique<CharsetLayer>(std::move(inner), charset == CallerCharset::kUtf8);
}

}  // namespace gatepass::line
