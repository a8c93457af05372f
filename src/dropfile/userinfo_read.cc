// USERINFO.DAT: 19 lines, read after the DOOR.SYS beside it, whose fields it
// overwrites where it has its own.
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/dropfile/text_readers.h"

namespace gatepass::dropfile {

namespace {

constexpr int16_t kMissingLocation = 75;
constexpr int16_t kReadLocation = 76;

}  // namespace

void ReadUserinfoDat() {
  DoorState& s = State();
  // WriteBackDropFile chooses the writer by this value, so it must name this file and not the
  // DOOR.SYS read before it.
  s.DropFileKind = kKindUserinfoDat;
  RequireDropFile(kMissingLocation);
  TextLines lines = TextLineReader(19, /*trim=*/true, kReadLocation);
  auto line = [&lines](size_t n) -> const std::string& { return lines.Line(n); };

  s.UserName = line(1);
  s.ConnectSpeed = line(2);
  s.DataBitsText = line(3);
  s.AnsiNgText = line(4);
  s.ErrorCorrected = Flag(line(5) == "Y");
  s.LogonStamp = line(6);
  // LogonStamp keeps the whole line, while the time is cut from its first five characters.
  // Trimming after the cut lets a short hour through: "9:05 rest" is cut to "9:05 " and passed on
  // as "9:05".
  ApplyLogonTime(Trim(Left(line(6), 5)));
  s.CallinfoLine10 = line(7);
  s.TimeLeftAtEntry = TextToInt16(line(8));
  s.UserinfoLine9 = line(9);
  s.LastConference = TextToInt16(line(10));
  s.UserinfoLine11 = TextToInt16(line(11));
  s.SecurityProfile = line(12);
  s.UserinfoLine13 = TextToInt16(line(13));
  s.CallinfoLine36 = line(14);
  s.UserAlias = line(15);
  // This text stays in the record for the exit write, unless LogOffRequested is non-zero by then:
  // WriteBackDropFile replaces it with "Y".
  s.UserinfoLine16 = line(16);
  s.UserinfoLine17 = TextToInt32(line(17));
  s.UserinfoLine18 = TextToInt32(line(18));
  s.LastScanDate = line(19);
}

}  // namespace gatepass::dropfile
