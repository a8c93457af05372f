// DOOR32.SYS: 11 lines, the drop file of boards that hand the door an open
// line (a telnet socket or a serial port) instead of a port number.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"
#include "src/platform/errors.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 80;
// A file that cannot be read, or whose comm type or handle is no number the
// door can use.
constexpr int16_t kReadLocation = 81;

constexpr int16_t kCommLocal = 0;

// Optional minus sign, then digits only: the comm type and the handle decide
// which line the caller is on, so a typing error there must not quietly read
// as 0 (a local call) the way other numbers of a drop file do.
bool IsWholeNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The line as the sysop should see it in the error, cut at 40 characters
// (standard error shows its control bytes as escapes).
std::string Quoted(std::string_view line) {
  std::string shown(line.substr(0, 40));
  if (line.size() > 40) shown += "...";
  return "\"" + shown + "\"";
}

[[noreturn]] void Unusable(const std::string& why) {
  platform::WriteStandardError("DOOR32.SYS " + why);
  platform::FatalError(platform::kErrDeviceUnavailable, kReadLocation);
}

int16_t CommType(const std::string& line) {
  if (IsWholeNumber(line)) {
    int64_t value = TextToNumber(line);
    if (value >= 0 && value <= 2) return static_cast<int16_t>(value);
  }
  Unusable("line 1 is " + (line.empty() ? std::string("empty") : Quoted(line)) +
           ": the comm type must be 0 (local), 1 (serial) or 2 (telnet)");
}

// A missing line 2 is no handle, like -1 and 0.
int32_t Handle(const std::string& line) {
  if (line.empty()) return 0;
  if (!IsWholeNumber(line)) {
    Unusable("line 2 is " + Quoted(line) +
             ": the handle must be a descriptor number, or -1 or 0 for none");
  }
  // TextToNumber saturates at 32 bits, so anything past the largest int32 is
  // caught here too.
  int64_t value = TextToNumber(line);
  if (value < -1 || value >= std::numeric_limits<int32_t>::max()) {
    Unusable("line 2 is " + Quoted(line) + ": no descriptor has that number");
  }
  return static_cast<int32_t>(value);
}

// Line 9 is the caller's time in minutes for most boards; WWIV writes
// seconds there. Nothing in the file tells the two apart, so the sysop says
// which with GATEPASS_DOOR32_TIME.
bool TimeInSeconds() {
  const std::string unit = platform::GetEnv("GATEPASS_DOOR32_TIME");
  if (unit.empty() || unit == "minutes") return false;
  if (unit == "seconds") return true;
  platform::WriteStandardError("GATEPASS_DOOR32_TIME=" + Quoted(unit) +
                               " is neither minutes nor seconds");
  platform::FatalError(platform::kErrDeviceUnavailable, kReadLocation);
}

int16_t MinutesLeft(const std::string& line, bool in_seconds) {
  if (!in_seconds) return TextToInt16(line);
  // Whole minutes only: a part of a minute is not time the caller can use.
  return TextToInt16(std::to_string(TextToNumber(line) / 60));
}

}  // namespace

void ReadDoor32Sys() {
  DoorState& s = State();
  s.DropFileKind = kKindDoor32Sys;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(11, /*trim=*/true, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.Door32CommType = CommType(line(1));
  s.Door32Handle = Handle(line(2));
  s.BaudRateText = line(3);
  // A caller on a line gets the speed the board wrote, whatever it is (telnet
  // boards often write 0); only comm type 0 is a call at the keyboard. The
  // port number only says that there is a line: start-up hands the system
  // line the descriptor itself.
  if (s.Door32CommType == kCommLocal) {
    s.ConnectSpeed = "LOCAL";
    s.ComPort = 0;
  } else {
    s.ConnectSpeed = line(3);
    s.ComPort = 1;
  }
  s.BbsName = line(4);
  s.UserRecord = TextToInt16(line(5));
  s.UserName = line(6);
  s.UserAlias = line(7);
  s.SecurityLevel = TextToInt32(line(8));
  s.Door32TimeText = line(9);
  s.Door32TimeInSeconds = TimeInSeconds();
  s.TimeLeftAtEntry = MinutesLeft(line(9), s.Door32TimeInSeconds);
  // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics: every one above ASCII
  // is a terminal that understands ANSI, so the board has told us what the
  // probe would find.
  s.GraphicsText = line(10);
  s.UserAnsi = Flag(TextToNumber(line(10)) >= 1);
  s.AnsiDetected = s.UserAnsi;
  // The per-node files need a node; a board that writes none runs node 1.
  s.NodeNumber = TextToInt16(line(11));
  if (s.NodeNumber < 1) s.NodeNumber = 1;
  s.DisplayOn = kTrue;
  ApplyCurrentLogonTime();
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

}  // namespace gatepass::dropfile
