// TRIBBS.SYS: 18 lines kept exactly as read, blanks included, except where a
// line is a flag or a name that is split.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 73;
constexpr int16_t kReadLocation = 74;

}  // namespace

// The kind stored here makes WriteBackDropFile call WriteTribbsSys at exit.
void ReadTribbsSys() {
  DoorState& s = State();
  s.DropFileKind = kKindTribbsSys;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(18, /*trim=*/false, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.UserRecord = TextToInt16(line(1));
  s.UserName = line(2);
  size_t blank = line(2).find(' ');
  // Without a blank in the name the first name is not set here. "ANN LEE" has its blank at 3 and
  // gives "ANN"; the line is untrimmed, so a leading blank gives an empty first name.
  if (blank != std::string::npos) s.UserFirstName = line(2).substr(0, blank);
  s.Password = line(3);
  s.SecurityLevel = TextToInt32(line(4));
  s.ExpertMode = Trim(line(5));
  s.AnsiDetected = Flag(Trim(line(6)) == "Y");
  s.TimeLeftAtEntry = TextToInt16(line(7));
  s.HomePhone = line(8);
  s.UserCity = line(9);
  s.UserBirthDate = line(10);
  s.NodeNumber = TextToInt16(line(11));
  s.ComPort = TextToInt16(line(12));
  // The match is on the untrimmed line, so only a bare "0" becomes LOCAL and "0 " is kept as read.
  s.ConnectSpeed = line(13) == "0" ? std::string("LOCAL") : line(13);
  // Needs ConnectSpeed from the step before: with "0" on both lines the locked speed is LOCAL too.
  s.LockedSpeed = line(14) == "0" ? s.ConnectSpeed : line(14);
  s.RtsCtsText = line(15);
  s.ErrorCorrected = Flag(Trim(line(16)) == "Y");
  s.BbsName = line(17);
  // Trimmed first, so the blank found next lies inside the name. "JOHN Q SMITH" splits at the
  // first one, into "JOHN" and "Q SMITH".
  s.SysopName = Trim(line(18));
  blank = s.SysopName.find(' ');
  if (blank != std::string::npos) {
    s.SysopFirstName = s.SysopName.substr(0, blank);
    s.SysopLastName = s.SysopName.substr(blank + 1);
  }
  s.DisplayOn = kTrue;
  ApplyCurrentLogonTime();
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

}  // namespace gatepass::dropfile
