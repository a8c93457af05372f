// The text conversions used wherever the door reads or writes decimal text and
// drop-file lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::dropfile {

// Decimal text to a number: leading blanks skipped, an optional sign and the
// digits taken, reading stops at the first other character; no digits gives 0.
// A fraction is rounded to the nearest whole number, halves to the even
// neighbour. Values beyond 32 bits saturate.
int64_t TextToNumber(std::string_view text);
int16_t TextToInt16(std::string_view text);  // saturated to int16 range
int32_t TextToInt32(std::string_view text);  // saturated to int32 range

// A number in messages and logs: a blank in place of the plus sign (" 5", "-5").
std::string SignedText(int64_t value);
// The same with one trailing blank (" 53 ").
std::string NumberFieldText(int64_t value);

std::string Trim(std::string_view text);  // blanks at both ends
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Rounds a value to the nearest whole number, halves to the even neighbour.
int64_t RoundHalfEven(double value);

}  // namespace gatepass::dropfile
