#include "src/dropfile/text.h"

#include <cmath>
#include <limits>

namespace gatepass::dropfile {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t Saturate(long double v) {
  constexpr long double kMax = static_cast<long double>(std::numeric_limits<int32_t>::max());
  constexpr long double kMin = static_cast<long double>(std::numeric_limits<int32_t>::min());
  if (v > kMax) return std::numeric_limits<int32_t>::max();
  if (v < kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

int64_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int64_t>(std::nearbyint(value));  // default mode rounds halves to even
}

int64_t TextToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long double whole = 0;
  bool digits = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    digits = true;
    if (whole < 1e30L) whole = whole * 10 + (text[i] - '0');
  }
  // The fraction is compared with one half digit by digit, so that a long
  // fraction just above or below a half rounds the right way.
  int half = -1;  // below (-1), exactly (0) or above (1) one half
  if (i < text.size() && text[i] == '.') {
    bool first = true;
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      digits = true;
      if (first) {
        half = text[i] > '5' ? 1 : text[i] == '5' ? 0 : -1;
        first = false;
      } else if (half == 0 && text[i] != '0') {
        half = 1;
      }
    }
  }
  if (!digits) return 0;
  long double value = whole;
  if (half > 0 || (half == 0 && std::fmod(whole, 2.0L) != 0)) value += 1;
  return Saturate(negative ? -value : value);
}

int16_t TextToInt16(std::string_view text) {
  int64_t v = TextToNumber(text);
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

int32_t TextToInt32(std::string_view text) { return static_cast<int32_t>(TextToNumber(text)); }

std::string SignedText(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

std::string NumberFieldText(int64_t value) { return SignedText(value) + " "; }

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // ASCII letters only, as DOS did: CP437 bytes above 127 in names and paths
  // stay as they are whatever the process locale.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace gatepass::dropfile
