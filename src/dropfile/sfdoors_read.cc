// SFDOORS.DAT: 33 lines; the logon is given in seconds since midnight.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 120;
constexpr int16_t kReadLocation = 121;

}  // namespace

void ReadSfdoorsDat() {
  DoorState& s = State();
  s.DropFileKind = kKindSfdoorsDat;
  RequireDropFile(kMissingLocation);
  s.DisplayOn = kTrue;
  s.LastCallDate = TodayDateText();
  ApplyCurrentLogonTime();
  s.TimesOn = 1;
  TextLines lines = TextLineReader(33, /*trim=*/true, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.UserRecord = TextToInt16(line(1));
  s.UserName = line(2);
  s.Password = line(3);
  s.UserFirstName = line(4);
  s.ConnectSpeed = TextToNumber(line(5)) == 0 ? std::string("LOCAL") : line(5);
  s.ComPort = TextToInt16(line(6));
  s.TimeLeftAtEntry = TextToInt16(line(7));
  s.CurrentSeconds = TextToInt32(line(8));
  s.BbsHomeDir = line(9);
  s.AnsiText = line(10);
  if (UpperCase(line(10)) == "TRUE") {
    s.AnsiDetected = kTrue;
    s.UserAnsi = kTrue;
  }
  s.SecurityLevel = TextToInt32(line(11));
  s.TotalUploads = TextToInt32(line(12));
  s.TotalDownloads = TextToInt32(line(13));
  s.TimeAllowed = TextToInt16(line(14));
  // The clock text is built without leading zeros (9:05 reads 9:5), as the
  // write-back expects; LogonMinute keeps the clock reading taken above.
  s.LogonSeconds = TextToInt32(line(15));
  s.LogonTime =
      std::to_string(s.LogonSeconds / 3600) + ":" + std::to_string((s.LogonSeconds % 3600) / 60);
  s.SfdoorsLine16 = line(16);
  s.SfdoorsLine17 = line(17);
  s.SfdoorsLine18 = line(18);
  s.SfdoorsLine19 = line(19);
  s.SfdoorsLine20 = line(20);
  s.ErrorCorrected = Flag(UpperCase(line(21)) == "TRUE");
  s.SfdoorsLine22 = line(22);
  s.SfdoorsLine23 = line(23);
  s.NodeNumber = TextToInt16(line(24));
  s.SfdoorsLine25 = TextToInt32(line(25));
  s.FilesDownloadedToday = TextToInt32(line(26));
  s.DailyDownloadLimit = TextToInt32(line(27));
  s.DailyDownloadK = TextToInt32(line(28));
  s.TotalUploadK = TextToInt32(line(29));
  s.TotalDownloadK = TextToInt32(line(30));
  s.HomePhone = line(31);
  s.UserCity = line(32);
  if (!line(33).empty()) s.DorinfoLine13 = line(33);
}

}  // namespace gatepass::dropfile
