// GTUSER.BBS: one line of blank-separated fields. The port and the node come
// from the door's configuration (ReadDropFile) before this reader runs.
#include <algorithm>
#include <array>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 45;
constexpr int16_t kReadLocation = 46;
constexpr size_t kNone = std::string::npos;

// The eight fields between the nine blanks p1..p9. Field 7 is searched from two
// characters after p6, so a doubled blank there does not make an empty field. A
// line that ends early leaves the fields it lacks empty; the last field found
// runs to the end of the line.
std::array<std::string, 9> GtuserFields(const std::string& line) {
  std::array<size_t, 10> p{};
  p.fill(kNone);
  p[1] = line.find(' ');
  for (int k = 2; k <= 9 && p[k - 1] != kNone; ++k) {
    size_t from = k == 7 ? p[6] + 2 : p[k - 1] + 1;
    p[k] = from < line.size() ? line.find(' ', from) : kNone;
  }
  std::array<std::string, 9> fields{};  // 1-based
  for (int k = 1; k <= 8; ++k) {
    if (p[k] == kNone) break;
    size_t end = p[k + 1] == kNone ? line.size() : p[k + 1];
    fields[k] = Trim(std::string_view(line).substr(p[k], end - p[k]));
  }
  return fields;
}

}  // namespace

int32_t GtuserSecurityLevel(unsigned char first) {
  if (first >= '0' && first <= '9') return 110 - first;
  if (first >= 'A' && first <= 'Z') return 117 - first;
  if (first >= 'a' && first <= 'z') return 123 - first;
  return 63;
}

void ReadGtuserBbs() {
  DoorState& s = State();
  s.DropFileKind = kKindGtuserBbs;
  RequireDropFile(kMissingLocation);
  const std::string line = TextLineReader(1, /*trim=*/true, kReadLocation).Line(1);

  s.SecurityLevel = GtuserSecurityLevel(line.empty() ? 0 : static_cast<unsigned char>(line[0]));
  std::array<std::string, 9> field = GtuserFields(line);
  s.UserFirstName = field[1];
  s.UserLastName = field[2] == ";" ? std::string(" ") : field[2];
  s.UserName = s.UserFirstName + " " + s.UserLastName;

  // "19200,2400" is the locked port speed and the connect speed.
  const std::string& speed = field[4];
  size_t comma = speed.find(',');
  if (comma != std::string::npos) {
    size_t begin = speed.find_first_not_of(' ');
    s.LockedSpeed = begin < comma ? speed.substr(begin, comma - begin) : std::string();
    std::string after = speed.substr(comma + 1);
    s.ConnectSpeed = after.substr(0, after.find_last_not_of(' ') + 1);
  } else {
    s.ConnectSpeed = speed;
  }
  if (Contains(speed, "LOCAL")) s.ConnectSpeed = "LOCAL";
  if (field[5] == "ANSI") s.UserAnsi = kTrue;
  s.LastCallDate = field[6];

  ApplyLogonTime(Right(line, 5));
  // Minutes left at logon less the minutes since; no midnight correction.
  int64_t left = std::min(TextToNumber(field[7]), TextToNumber(field[8])) -
                 (CurrentMinuteOfDay() - s.LogonMinute);
  s.TimeLeftAtEntry = static_cast<int16_t>(std::clamp<int64_t>(left, INT16_MIN, INT16_MAX));
  s.DisplayOn = kTrue;
}

}  // namespace gatepass::dropfile
