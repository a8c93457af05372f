// DOOR.SYS: 52 lines, the most complete of the text drop files.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 30;
constexpr int16_t kReadLocation = 31;

// MM/DD/YY or MM-DD-YY becomes MM-DD-YY. A missing line stays empty.
std::string DashedDate(const std::string& line) {
  // The dashes are added whatever the line holds, so an empty line would come out as a non-empty
  // date.
  if (line.empty()) return {};
  // The year is taken from the right end, so 12/31/1999 also gives 12-31-99.
  return Mid(line, 1, 2) + "-" + Mid(line, 4, 2) + "-" + Right(line, 2);
}

}  // namespace

// Fields are taken purely by line position, so one wrong number here puts a value in the wrong
// field without any error.
void ReadDoorSys() {
  DoorState& s = State();
  s.DropFileKind = kKindDoorSys;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(52, /*trim=*/true, kReadLocation);
  // Numbers count from 1, so line(52) is the last line requested above.
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.ComPortText = line(1);
  s.BaudRateText = line(2);
  s.ConnectSpeed = line(2);
  ApplyPortRule(s.ComPortText);
  s.DataBits = TextToInt16(line(3));
  s.NodeNumber = TextToInt16(line(4));
  s.LockedSpeed = line(5);
  // Only a capital Y counts; an empty line or "y" gives false.
  s.DisplayOn = Flag(line(6) == "Y");
  s.PrinterOn = Flag(line(7) == "Y");
  s.PageBell = Flag(line(8) == "Y");
  s.CallerAlarm = Flag(line(9) == "Y");
  s.UserName = line(10);
  s.UserCity = line(11);
  s.HomePhone = line(12);
  s.DataPhone = line(13);
  s.Password = line(14);
  s.SecurityLevel = TextToInt32(line(15));
  s.TimesOn = TextToInt16(line(16));
  s.LastCallDate = DashedDate(line(17));
  s.SecondsLeftText = line(18);
  s.TimeLeftAtEntry = TextToInt16(line(19));
  s.GraphicsText = line(20);
  // Only exactly "GR" turns ANSI on, while GraphicsText keeps the code as read.
  s.UserAnsi = Flag(line(20) == "GR");
  s.PageLength = TextToInt16(line(21));
  s.ExpertMode = line(22);
  s.ConferencesJoined = line(23);
  s.ConferenceNumber = line(24);
  s.ExpirationDate = line(25);
  s.UserRecord = TextToInt16(line(26));
  s.Protocol = line(27);
  s.TotalUploads = TextToInt32(line(28));
  s.TotalDownloads = TextToInt32(line(29));
  s.DailyDownloadK = TextToInt32(line(30));
  s.DailyDownloadLimit = TextToInt32(line(31));
  s.UserBirthDate = line(32);
  s.MainDir = line(33);
  s.GenDir = line(34);
  s.DoorSysSysopName = line(35);
  s.UserAlias = line(36);
  s.EventTime = line(37);
  s.ErrorCorrected = Flag(line(38) == "Y");
  s.AnsiNgText = line(39);
  s.RecordLockingText = line(40);
  s.DefaultColor = TextToInt16(line(41));
  s.TimeCredits = TextToInt16(line(42));
  s.LastScanDate = line(43);
  // Without a logon time the current clock stands in, since UpdateTimeModel counts MinutesUsed
  // from LogonMinute.
  if (line(44).empty()) {
    ApplyCurrentLogonTime();
  } else {
    ApplyLogonTime(line(44));
  }
  s.LastCallTime = line(45);
  s.MaxDailyFiles = TextToInt16(line(46));
  s.FilesDownloadedToday = TextToInt32(line(47));
  s.TotalUploadK = TextToInt32(line(48));
  s.TotalDownloadK = TextToInt32(line(49));
  s.UserComment = line(50);
  s.DoorsOpened = TextToInt16(line(51));
  s.MessagesLeft = TextToInt32(line(52));
}

}  // namespace gatepass::dropfile
