#include "src/dropfile/pcboard_read.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/drop_file_screens.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/dropfile/text_reader_rules.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

namespace {

// Location numbers of the checkpoints of the PCBoard readers.
constexpr int16_t kPcboardSysMissing = 50;  // the presence check of kind 1
constexpr int16_t kPcboardSysRead = 51;
constexpr int16_t kUsersRecordRead = 52;
constexpr int16_t kPcboardDatRead = 53;
constexpr int16_t kUsersSysRead = 54;

constexpr size_t kPcboardSysSize = 128;
constexpr size_t kUsersRecordSize = 400;
constexpr size_t kUsersSysSize = 258;

template <size_t N>
std::array<uint8_t, N> ToImage(const std::string& bytes) {
  std::array<uint8_t, N> image{};
  std::memcpy(image.data(), bytes.data(), N);
  return image;
}

template <size_t N>
std::string TextAt(const std::array<uint8_t, N>& image, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(image.data()) + offset, width);
}

template <size_t N>
int16_t Int16At(const std::array<uint8_t, N>& image, size_t offset) {
  return static_cast<int16_t>(image[offset] | (image[offset + 1] << 8));
}

template <size_t N>
int32_t Int32At(const std::array<uint8_t, N>& image, size_t offset) {
  uint32_t v = static_cast<uint32_t>(image[offset]) |
               (static_cast<uint32_t>(image[offset + 1]) << 8) |
               (static_cast<uint32_t>(image[offset + 2]) << 16) |
               (static_cast<uint32_t>(image[offset + 3]) << 24);
  return static_cast<int32_t>(v);
}

// PCBoard's two-character flags: "-1" is true, anything else false.
template <size_t N>
int16_t FlagAt(const std::array<uint8_t, N>& image, size_t offset) {
  return Flag(TextAt(image, offset, 2) == "-1");
}

// A NUL-terminated USERS.SYS text: every NUL becomes a blank, then the blanks
// at both ends go.
std::string NulText(const std::array<uint8_t, kUsersSysSize>& image, size_t offset, size_t width) {
  std::string text = TextAt(image, offset, width);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return Trim(text);
}

// `name` in the directory of the USERS.SYS drop file (the path without its last
// nine characters), where kind 2 finds its PCBOARD.SYS and PCBOARD.DAT.
std::string BesideUsersSys(std::string_view name) {
  const std::string& path = State().DropFilePath;
  return Left(path, path.size() - std::min<size_t>(9, path.size())) + std::string(name);
}

// The PCBOARD.SYS fields both kinds take. An empty connect speed means the BBS
// has no caller for the door: the program ends at once, without a word.
void TakePcboardSysFields(const std::array<uint8_t, kPcboardSysSize>& sys, bool kind1) {
  DoorState& s = State();
  s.PcboardSysImage = sys;
  s.ConnectSpeed = UpperCase(Trim(TextAt(sys, 18, 5)));
  s.LockedSpeed = Trim(TextAt(sys, 13, 5));
  if (s.ConnectSpeed.empty()) platform::EndProgram();

  s.DisplayOn = FlagAt(sys, 0);
  s.PrinterOn = FlagAt(sys, 2);
  s.PageBell = FlagAt(sys, 4);
  s.CallerAlarm = FlagAt(sys, 6);
  s.SysopFlag = Trim(TextAt(sys, 8, 1));
  s.ErrorCorrected = FlagAt(sys, 9);
  bool graphics = sys[11] == 'Y';
  s.GraphicsText = graphics ? "Y" : "N";
  s.UserAnsi = Flag(graphics);
  s.NodeChatStatus = TextAt(sys, 12, 1);
  s.UserRecord = Int16At(sys, 23);
  s.UserFirstName = Trim(TextAt(sys, 25, 15));
  s.LogonMinute = Int16At(sys, 52);
  s.LogonTime = TextAt(sys, 56, 5);
  s.TimeAllowed = Int16At(sys, 61);
  s.DownloadBytesAllowed = static_cast<int32_t>(Int16At(sys, 63)) * 1024;
  s.ConferenceNumber = TextAt(sys, 65, 1);
  s.TimeLeftAtEntry = Int16At(sys, 109);
  s.NodeNumber = sys[111];
  s.ComPort = sys[125] >= '0' && sys[125] <= '9' ? sys[125] - '0' : 0;
  if (kind1) {
    s.Password = Trim(TextAt(sys, 40, 12));
    s.MinutesUsed = Int16At(sys, 54);
    s.LanguageExt = TextAt(sys, 80, 4);
    s.UserName = Trim(TextAt(sys, 84, 25));
  }
}

// Record UserRecord of the USERS file, whole. A record number of 0 or less, or
// one past the end of the file, is a bad record number; a record cut short by
// the end of the file is input past end.
std::array<uint8_t, kUsersRecordSize> ReadUsersRecord() {
  const DoorState& s = State();
  if (s.UserRecord <= 0) platform::FatalError(platform::kErrBadRecordNumber, kUsersRecordRead);
  platform::Result<int64_t> length = platform::FileLength(s.UsersFilePath);
  platform::Trap(length.error, kUsersRecordRead);
  int64_t offset = (static_cast<int64_t>(s.UserRecord) - 1) * kUsersRecordSize;
  if (offset >= length.value) {
    platform::FatalError(platform::kErrBadRecordNumber, kUsersRecordRead);
  }
  platform::Result<std::string> record =
      platform::ReadAt(s.UsersFilePath, offset, kUsersRecordSize);
  platform::Trap(record.error, kUsersRecordRead);
  return ToImage<kUsersRecordSize>(record.value);
}

// The dates both kinds take from the USERS record.
void TakeUsersRecordDates(const std::array<uint8_t, kUsersRecordSize>& rec) {
  DoorState& s = State();
  s.UsersRecordImage = rec;
  s.LastCallDate = UsersDateToMmDdYy(Trim(TextAt(rec, 87, 6)));
  s.LastScanDate = TextAt(rec, 101, 6);
  s.ExpirationDate = TextAt(rec, 185, 6);
}

void TakeUsersRecordFields(const std::array<uint8_t, kUsersRecordSize>& rec) {
  DoorState& s = State();
  s.UserCity = Trim(TextAt(rec, 25, 24));
  s.DataPhone = Trim(TextAt(rec, 61, 13));
  s.HomePhone = Trim(TextAt(rec, 74, 13));
  s.ExpertMode = TextAt(rec, 98, 1);
  s.Protocol = TextAt(rec, 99, 1);
  s.SecurityLevel = rec[107];
  s.TimesOn = Int16At(rec, 108);
  s.PageLength = rec[110];
  s.TotalUploads = Int16At(rec, 111);
  s.TotalDownloads = Int16At(rec, 113);
  s.UserComment = TextAt(rec, 123, 30);
  s.ElapsedTimeOn = Int16At(rec, 183);
}

void TakeUsersSysFields(const std::array<uint8_t, kUsersSysSize>& us) {
  DoorState& s = State();
  s.UsersSysImage = us;
  s.UserName = NulText(us, 40, 26);
  s.UserCity = NulText(us, 66, 25);
  s.Password = NulText(us, 91, 13);
  s.DataPhone = NulText(us, 104, 14);
  s.HomePhone = NulText(us, 118, 14);
  s.ExpertMode = us[140] == 1 ? "Y" : "N";
  s.Protocol = TextAt(us, 141, 1);
  s.SecurityLevel = Int16At(us, 145);
  s.TimesOn = Int16At(us, 147);
  s.PageLength = us[149];
  s.TotalUploads = Int16At(us, 150);
  s.TotalDownloads = Int16At(us, 152);
  s.DailyDownloadBytes = Int32At(us, 154);
  s.UserComment = NulText(us, 158, 31);
  s.ElapsedTimeOn = Int16At(us, 220);
  s.LastConference = Int16At(us, 226);
  s.TotalDownloadBytes = Int32At(us, 228);
  s.TotalUploadBytes = Int32At(us, 232);
  s.DeleteFlag = us[236];
  s.MessagesRead = Int32At(us, 250);
  s.MessagesLeft = Int32At(us, 254);
}

// A PCBOARD.SYS is one record of fixed fields with no line ends in it; a
// text drop file saved under its name would give a record number out of
// nowhere and a USERS record overwritten at it, so the door stops first.
void RefuseTextLines(const std::string& record) {
  size_t line_ends = 0;
  for (size_t at = record.find("\r\n"); at != std::string::npos; at = record.find("\r\n", at + 2)) {
    ++line_ends;
  }
  if (line_ends < 3) return;
  platform::NoteFailure(platform::kErrBadFileMode,
                        State().DropFilePath +
                            " holds text lines, not the 128-byte record of a PCBOARD.SYS: a drop "
                            "file of another kind?");
  platform::FatalError(platform::kErrBadFileMode, kPcboardSysRead);
}

}  // namespace

std::string UsersDateToMmDdYy(std::string_view yymmdd) {
  return Mid(yymmdd, 3, 2) + "-" + Mid(yymmdd, 5, 2) + "-" + Mid(yymmdd, 1, 2);
}

void ReadPcboardDat() {
  DoorState& s = State();
  std::string path = platform::GetEnv("PCBDAT");
  if (path.empty()) {
    if (s.DropFileKind == kKindUsersSys) {
      path = BesideUsersSys("PCBOARD.DAT");
    } else {
      std::string trimmed = Trim(s.DropFilePath);
      path = Left(trimmed, trimmed.size() - std::min<size_t>(3, trimmed.size())) + "DAT";
    }
  }
  platform::Result<std::vector<std::string>> lines = platform::ReadLines(path);
  platform::Trap(lines.error, kPcboardDatRead);
  if (lines.value.size() < 30) platform::FatalError(platform::kErrInputPastEnd, kPcboardDatRead);
  s.UsersFilePath = lines.value[28];
  s.CallerLogPath = lines.value[29];
}

void ReadPcboardSys() {
  DoorState& s = State();
  s.DropFileKind = kKindPcboardSys;
  RequireDropFile(kPcboardSysMissing);
  platform::Result<std::string> sys = platform::ReadAt(s.DropFilePath, 0, kPcboardSysSize);
  platform::Trap(sys.error, kPcboardSysRead);
  RefuseTextLines(sys.value);
  TakePcboardSysFields(ToImage<kPcboardSysSize>(sys.value), /*kind1=*/true);
  ReadPcboardDat();
  std::array<uint8_t, kUsersRecordSize> rec = ReadUsersRecord();
  TakeUsersRecordFields(rec);
  TakeUsersRecordDates(rec);
}

void ReadUsersSys() {
  DoorState& s = State();
  s.DropFileKind = kKindUsersSys;
  platform::Result<std::string> sys =
      platform::ReadAt(BesideUsersSys("PCBOARD.SYS"), 0, kPcboardSysSize);
  if (!sys.ok()) {
    ShowPcboardSysError();
    services::DelaySeconds(4);
    platform::EndProgram();
  }
  TakePcboardSysFields(ToImage<kPcboardSysSize>(sys.value), /*kind1=*/false);
  ReadPcboardDat();
  TakeUsersRecordDates(ReadUsersRecord());
  platform::Result<std::string> users_sys = platform::ReadAt(s.DropFilePath, 0, kUsersSysSize);
  platform::Trap(users_sys.error, kUsersSysRead);
  TakeUsersSysFields(ToImage<kUsersSysSize>(users_sys.value));
}

}  // namespace gatepass::dropfile
