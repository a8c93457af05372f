// What the text drop-file readers share: the line reader, the port rule, the
// logon-time rule and the clock readings, and BASIC-style substring helpers
// that never read past the end of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gatepass::dropfile {

// Lines 1..count of a drop file; a line past the end of the file is empty.
class TextLines {
 public:
  explicit TextLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  const std::string& Line(size_t n) const;  // 1-based

 private:
  std::vector<std::string> lines_;
};

// Reads lines 1..count of DropFilePath, each with its blanks at both ends
// removed when `trim` is set. A read failure ends the program through the
// fatal-error report at `location`.
TextLines TextLineReader(size_t count, bool trim, int16_t location);

// The port line is COM and a number ("COM2", "COM1:"). 1..15 is ComPort; any
// other number means no port: ComPort 0 and ConnectSpeed "LOCAL".
void ApplyPortRule(std::string_view port_line);

// LogonTime is the first five characters of HH:MM text, LogonMinute the number
// of its first two times 60 plus the number of its last two.
void ApplyLogonTime(std::string_view clock_text);

// LogonTime and LogonMinute from the computer clock, for formats without one.
void ApplyCurrentLogonTime();

// The clock's minute of day and today's date as MM-DD-YY.
int CurrentMinuteOfDay();
std::string TodayDateText();

// -1 / 0 flags.
int16_t Flag(bool value);

// BASIC's LEFT$, MID$ (1-based start) and RIGHT$, clamped to the text.
std::string Left(std::string_view text, size_t count);
std::string Mid(std::string_view text, size_t start, size_t count);
std::string Right(std::string_view text, size_t count);

// Whether `part` occurs in `text`.
bool Contains(std::string_view text, std::string_view part);

}  // namespace gatepass::dropfile
