// CALLINFO.BBS: 36 lines; the speed is a code, and lines 31 to 36 only count
// when the BBS wrote them.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

// Each reader has its own pair of locations (80 and 81 for DOOR32.SYS, 130 and 131 for CHAIN.TXT),
// so the number tells which reader stopped.
constexpr int16_t kMissingLocation = 20;
constexpr int16_t kReadLocation = 21;

// The codes do not rise with the speed: "0" is 2400 but "1" is 300. They are compared as text, so
// "05" is no code and comes back unchanged.
std::string SpeedFromCode(const std::string& code) {
  if (code == "0") return "2400";
  if (code == "1") return "300";
  if (code == "2") return "1200";
  if (code == "3") return "9600";
  if (code == "4") return "19200";
  if (code == "5") return "LOCAL";
  return code;  // written back as read
}

// Works on its own copy, so the caller's line keeps its slashes.
std::string SlashesToDashes(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '-';
  }
  return text;
}

}  // namespace

void ReadCallinfoBbs() {
  DoorState& s = State();
  s.DropFileKind = kKindCallinfoBbs;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(36, /*trim=*/true, kReadLocation);
  // The return type is spelled out because a plain lambda would copy the string at each use.
  // Numbers count from 1, like the lines of the file.
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.UserName = line(1);
  s.ConnectSpeed = SpeedFromCode(line(2));
  s.UserCity = line(3);
  s.SecurityLevel = TextToInt32(line(4));
  s.TimeLeftAtEntry = TextToInt16(line(5));
  s.GraphicsText = line(6);
  s.UserAnsi = Flag(line(6) == "COLOR");
  s.Password = line(7);
  s.UserRecord = TextToInt16(line(8));
  s.MinutesUsed = TextToInt16(line(9));
  s.CallinfoLine10 = line(10);
  s.LogonStamp = line(11);
  // Five characters hold a time such as "14:35"; with "9:05" the fifth may be a blank, which the
  // trim removes.
  ApplyLogonTime(Trim(Left(line(11), 5)));
  s.ConferencesJoined = line(12);
  s.FilesDownloadedToday = TextToInt32(line(13));
  s.DailyDownloadLimit = TextToInt32(line(14));
  s.DailyDownloadK = TextToInt32(line(15));
  s.DailyDownloadKLimit = TextToInt32(line(16));
  s.HomePhone = line(17);
  s.LastCallText = line(18);
  // "01/02/95" becomes "01-02-95" here, while LastCallText keeps the line as read.
  s.LastCallDate = SlashesToDashes(Left(line(18), 8));
  s.ExpertMode = line(19);
  s.Protocol = line(20);
  s.LastScanDate = line(21);
  s.TimesOn = TextToInt16(line(22));
  s.PageLength = TextToInt16(line(23));
  s.LastMessageRead = line(24);
  s.TotalUploads = TextToInt32(line(25));
  s.TotalDownloads = TextToInt32(line(26));
  s.DataBitsText = line(27);
  s.RemoteText = line(28);
  // A call at the sysop's keyboard is local whatever speed line 2 gave.
  if (UpperCase(line(28)) == "LOCAL") s.ConnectSpeed = "LOCAL";
  s.ComPortText = line(29);
  ApplyPortRule(s.ComPortText);
  s.UserBirthDate = line(30);
  s.NodeNumber = 1;
  // From here on an empty line leaves its field as it was instead of clearing it.
  if (!line(31).empty()) s.LockedSpeed = line(31);
  if (!line(32).empty()) s.CallinfoLine32 = line(32);
  if (!line(33).empty()) {
    s.ModemConnectText = line(33);
    // Only ever switched on here: a connect text without MNP does not reset the flag.
    if (Contains(line(33), "MNP")) s.ErrorCorrected = kTrue;
  }
  if (!line(34).empty()) s.CallinfoLine34 = line(34);
  if (!line(35).empty()) {
    s.NodeNumber = TextToInt16(line(35));
    if (s.NodeNumber <= 0) s.NodeNumber = 1;
  }
  if (!line(36).empty()) s.CallinfoLine36 = line(36);
  s.DisplayOn = kTrue;
}

}  // namespace gatepass::dropfile
