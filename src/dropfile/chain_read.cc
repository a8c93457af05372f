// CHAIN.TXT: 29 lines. It is never written back; times are in seconds.
#include <cstdio>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 130;
constexpr int16_t kReadLocation = 131;
constexpr int32_t kSecondsPerDay = 86400;

int16_t SecondsToMinutes(const std::string& line) {
  int32_t minutes = TextToInt32(line) / 60;
  if (minutes > INT16_MAX) return INT16_MAX;
  if (minutes < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(minutes);
}

}  // namespace

void ReadChainTxt() {
  DoorState& s = State();
  s.DropFileKind = kKindChainTxt;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(29, /*trim=*/true, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.UserRecord = TextToInt16(line(1));
  s.UserAlias = line(2);
  s.UserName = line(3);
  s.LastCallDate = line(8);
  s.PageLength = TextToInt16(line(10));
  s.SecurityLevel = TextToInt32(line(11));
  s.UserAnsi = Flag(Contains(line(14), "1"));
  s.TimeLeftAtEntry = SecondsToMinutes(line(16));
  s.BaudText = line(20);
  s.ConnectSpeed = Contains(line(20), "KB") ? std::string("LOCAL") : line(20);
  s.ComPort = TextToInt16(line(21));
  s.BbsName = line(22);
  s.LogonSeconds = TextToInt32(line(24));
  // CHAIN.TXT gives the logon only as seconds since midnight; the clock time is
  // derived from it so the status line and the minutes used count from the
  // logon. A missing line or seconds outside one day mean the BBS wrote none:
  // the clock stands in.
  if (!line(24).empty() && s.LogonSeconds >= 0 && s.LogonSeconds < kSecondsPerDay) {
    int minute = s.LogonSeconds / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    s.LogonTime = text;
    s.LogonMinute = static_cast<int16_t>(minute);
  } else {
    ApplyCurrentLogonTime();
  }
  s.MinutesUsed = SecondsToMinutes(line(25));
  s.TotalUploadK = TextToInt32(line(26));
  s.TotalUploads = TextToInt32(line(27));
  s.TotalDownloadK = TextToInt32(line(28));
  s.TotalDownloads = TextToInt32(line(29));
  s.DisplayOn = kTrue;
  s.NodeNumber = 1;
}

}  // namespace gatepass::dropfile
