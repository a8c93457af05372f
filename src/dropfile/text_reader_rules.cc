#include "src/dropfile/text_reader_rules.h"

#include <cstdio>

#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

const std::string& TextLines::Line(size_t n) const {
  static const std::string kEmpty;
  if (n == 0 || n > lines_.size()) return kEmpty;
  return lines_[n - 1];
}

TextLines TextLineReader(size_t count, bool trim, int16_t location) {
  platform::Result<std::vector<std::string>> read = platform::ReadLines(State().DropFilePath);
  platform::Trap(read.error, location);
  // A text drop file never holds a NUL byte; a binary record saved under its
  // name (a PCBOARD.SYS as DOOR.SYS) would be read as nonsense and written
  // back as garbage, so the door stops before it takes anything from it.
  for (const std::string& line : read.value) {
    if (line.find('\0') == std::string::npos) continue;
    platform::NoteFailure(platform::kErrBadFileMode,
                          State().DropFilePath + " holds binary data, not the text lines of a " +
                              DropFileKindName(State().DropFileKind) +
                              ": a drop file of another kind?");
    platform::FatalError(platform::kErrBadFileMode, location);
  }
  std::vector<std::string> lines(count);
  for (size_t i = 0; i < count && i < read.value.size(); ++i) {
    lines[i] = trim ? Trim(read.value[i]) : std::move(read.value[i]);
  }
  return TextLines(std::move(lines));
}

void ApplyPortRule(std::string_view port_line) {
  DoorState& s = State();
  int64_t port = TextToNumber(Mid(port_line, 4, port_line.size()));
  if (port >= 1 && port <= 15) {
    s.ComPort = static_cast<int16_t>(port);
  } else {
    s.ComPort = 0;
    s.ConnectSpeed = "LOCAL";
  }
}

void ApplyLogonTime(std::string_view clock_text) {
  DoorState& s = State();
  s.LogonTime = Left(clock_text, 5);
  // Two characters give at most 99 either way, so this stays within 16 bits.
  s.LogonMinute = static_cast<int16_t>(TextToNumber(Left(s.LogonTime, 2)) * 60 +
                                       TextToNumber(Right(s.LogonTime, 2)));
}

void ApplyCurrentLogonTime() {
  platform::DateTime now = services::Platform().clock->Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour % 100, now.minute % 100);
  DoorState& s = State();
  s.LogonTime = text;
  s.LogonMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
}

int CurrentMinuteOfDay() {
  platform::DateTime now = services::Platform().clock->Now();
  return now.hour * 60 + now.minute;
}

std::string TodayDateText() {
  platform::DateTime now = services::Platform().clock->Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", now.month % 100, now.day % 100,
                now.year % 100);
  return text;
}

int16_t Flag(bool value) { return value ? kTrue : kFalse; }

std::string Left(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

std::string Mid(std::string_view text, size_t start, size_t count) {
  if (start == 0 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

std::string Right(std::string_view text, size_t count) {
  if (count >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - count));
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace gatepass::dropfile
