// DORINFOx.DEF: 13 lines; the node is the x of the file name.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 40;
constexpr int16_t kReadLocation = 41;

}  // namespace

void ReadDorinfoDef() {
  DoorState& s = State();
  s.DropFileKind = kKindDorinfoDef;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(13, /*trim=*/true, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.BbsName = line(1);
  s.DorinfoSysopFirst = line(2);
  s.DorinfoSysopLast = line(3);
  s.ComPortText = line(4);
  // "2400 BAUD,N,8,1": the speed is the first word; a line without a blank
  // leaves ConnectSpeed as it was.
  s.BaudText = line(5);
  size_t blank = line(5).find(' ');
  if (blank != std::string::npos) s.ConnectSpeed = line(5).substr(0, blank);
  ApplyPortRule(s.ComPortText);
  s.RecordLockingText = line(6);
  s.UserFirstName = line(7);
  s.UserLastName = line(8);
  s.UserName = line(7) + " " + line(8);
  s.UserCity = line(9);
  s.GraphicsText = line(10);
  s.UserAnsi = Flag(line(10) != "0");
  s.SecurityLevel = TextToInt32(line(11));
  s.TimeLeftAtEntry = TextToInt16(line(12));
  s.DorinfoLine13 = line(13);

  // DORINFO3.DEF is node 3: the eighth of the name's twelve characters.
  s.NodeNumber = TextToInt16(Mid(Right(s.DropFilePath, 12), 8, 1));
  if (s.NodeNumber <= 0) s.NodeNumber = 1;
  s.DisplayOn = kTrue;
  s.LockedSpeed = s.ConnectSpeed;
  ApplyCurrentLogonTime();
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
}

}  // namespace gatepass::dropfile
