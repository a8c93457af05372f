#include "src/dropfile/pcboard_write.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "src/dropfile/door_state.h"
#include "src/dropfile/pcboard_read.h"
#include "src/dropfile/text.h"
#include "src/dropfile/write_back.h"
#include "src/platform/clock.h"
#include "src/platform/errors.h"
#include "src/platform/files.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

namespace {

// Location numbers of the PCBoard writers' failures.
constexpr int16_t kLocUsersRecord = 270;
constexpr int16_t kLocPcboardSys = 280;
constexpr int16_t kLocUsersSys = 290;
constexpr int16_t kLocLogOffPcboardSys = 300;
constexpr int16_t kLocCallerLog = 310;

constexpr int64_t kUsersRecordSize = 400;
constexpr int64_t kCallerLogRecordSize = 64;
constexpr size_t kCallerLogTextWidth = 62;

using Bytes = std::span<uint8_t>;

// Storing rules of the PCBoard records.
void PutText(Bytes image, size_t offset, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i) {
    image[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

void PutFlag(Bytes image, size_t offset, int16_t flag) {
  PutText(image, offset, 2, flag != 0 ? "-1" : " 0");
}

void PutChar(Bytes image, size_t offset, std::string_view text) {
  image[offset] = static_cast<uint8_t>(text.empty() ? ' ' : text[0]);
}

// A byte field cannot hold a level or page length beyond 0..255: it takes the
// nearest value it can hold rather than a wrapped one (a level of 256 must not
// come back as 0).
void PutByte(Bytes image, size_t offset, int64_t value) {
  image[offset] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

void PutInt16(Bytes image, size_t offset, int64_t value) {
  const auto v = static_cast<uint16_t>(value);
  image[offset] = static_cast<uint8_t>(v & 0xFF);
  image[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void PutInt32(Bytes image, size_t offset, int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

std::string ClockText(const platform::DateTime& now) {
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

// Characters [begin, begin + count) of `text`, or as many of them as it has.
std::string_view Part(std::string_view text, size_t begin, size_t count) {
  return begin < text.size() ? text.substr(begin, count) : std::string_view();
}

// MM-DD-YY back to the USERS file's YYMMDD.
std::string UsersFileDate(std::string_view mm_dd_yy) {
  std::string_view year = mm_dd_yy.size() >= 2 ? mm_dd_yy.substr(mm_dd_yy.size() - 2) : mm_dd_yy;
  return std::string(year) + std::string(Part(mm_dd_yy, 0, 2)) + std::string(Part(mm_dd_yy, 3, 2));
}

// One 64-byte record of the caller log: 62 characters and CR LF.
std::string CallerLogLine(std::string_view text) {
  std::string line(text.substr(0, std::min(text.size(), kCallerLogTextWidth)));
  line.resize(kCallerLogTextWidth, ' ');
  return line + "\r\n";
}

void WriteCallerLog() {
  const DoorState& s = State();
  const std::string path =
      s.NodeNumber > 0 ? s.CallerLogPath + std::to_string(s.NodeNumber) : s.CallerLogPath;
  const platform::DateTime now = services::Platform().clock->Now();
  const std::string year = std::to_string(now.year);
  const std::string date = TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" +
                           year.substr(year.size() >= 2 ? year.size() - 2 : 0);

  std::string records;
  records += CallerLogLine("      Logged off from (" + s.ProgramName + ")");
  records += CallerLogLine("      Minutes Used:" + SignedText(s.MinutesUsed));
  records += CallerLogLine(date + " (" + ClockText(now) + ") (" + std::to_string(s.NodeNumber) +
                           ")" + " " + Trim(s.UserName) + " Off Normally");
  records += CallerLogLine(std::string(kCallerLogTextWidth, '*'));

  // The first new record goes at the start of the last whole record's
  // successor, so a torn record left by a crash is overwritten, not extended.
  // The four records follow each other from there. The bytes that overlap the
  // torn record are written in place, the rest appended (which also creates
  // the log of a node that never had one).
  int64_t length = 0;
  const platform::Result<int64_t> found = platform::FileLength(path);
  if (found.ok()) {
    length = found.value;
  } else if (found.error != platform::kErrFileNotFound) {
    platform::FatalError(found.error, kLocCallerLog);
  }
  const int64_t start = length / kCallerLogRecordSize * kCallerLogRecordSize;
  const auto overlap = static_cast<size_t>(length - start);
  if (overlap > 0) {
    platform::Trap(
        platform::WriteAt(path, start, std::string_view(records).substr(0, overlap)).error,
        kLocCallerLog);
  }
  platform::Trap(platform::AppendToFile(path, std::string_view(records).substr(overlap)).error,
                 kLocCallerLog);
}

}  // namespace

int32_t PcbJulianDate(int year, int month, int day) {
  static constexpr int kMonthOffset[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int32_t days = 36525 * (year - 1900) / 100 + day;
  if (month >= 1 && month <= 12) days += kMonthOffset[month - 1];
  return days;
}

void UpdateUsersRecord() {
  DoorState& s = State();
  Bytes image(s.UsersRecordImage);
  PutText(image, 25, 24, s.UserCity);
  PutText(image, 61, 13, s.DataPhone);
  PutText(image, 74, 13, s.HomePhone);
  // The last-call date goes back in the file's YYMMDD order. A date the door
  // could not take apart (blank, or short) reads as dashes and would come back
  // as "----"; while the date is what the record's own bytes give, those bytes
  // stay as read.
  if (s.LastCallDate != UsersDateToMmDdYy(Trim(AsText(image.subspan(87, 6))))) {
    PutText(image, 87, 6, UsersFileDate(s.LastCallDate));
  }
  PutChar(image, 98, s.ExpertMode);
  PutChar(image, 99, s.Protocol);
  PutText(image, 101, 6, s.LastScanDate);
  PutByte(image, 107, s.SecurityLevel);
  PutInt16(image, 108, s.TimesOn);
  PutByte(image, 110, s.PageLength);
  PutInt16(image, 111, s.TotalUploads);
  PutInt16(image, 113, s.TotalDownloads);
  PutText(image, 123, 30, s.UserComment);
  PutText(image, 185, 6, s.ExpirationDate);

  // The USERS file is shared by every node: the caller's record is written in
  // place, and only when it lies wholly inside the file.
  if (s.UserRecord <= 0) platform::FatalError(platform::kErrBadRecordNumber, kLocUsersRecord);
  const platform::Result<int64_t> length = platform::FileLength(s.UsersFilePath);
  platform::Trap(length.error, kLocUsersRecord);
  const int64_t offset = (static_cast<int64_t>(s.UserRecord) - 1) * kUsersRecordSize;
  if (length.value < offset + kUsersRecordSize) {
    platform::FatalError(platform::kErrBadRecordNumber, kLocUsersRecord);
  }
  platform::Trap(platform::WriteAt(s.UsersFilePath, offset, AsText(image)).error, kLocUsersRecord);
}

void UpdatePcboardSys(const std::string& pcboard_sys_path) {
  DoorState& s = State();
  Bytes image(s.PcboardSysImage);
  PutFlag(image, 0, s.DisplayOn);
  PutFlag(image, 2, s.PrinterOn);
  PutFlag(image, 4, s.PageBell);
  PutFlag(image, 6, s.CallerAlarm);
  PutChar(image, 8, s.SysopFlag);
  PutChar(image, 11, s.GraphicsText);
  PutChar(image, 12, s.NodeChatStatus);
  PutInt16(image, 54, s.MinutesUsed);
  PutInt16(image, 63, s.DownloadBytesAllowed / 1024);
  PutInt16(image, 109, s.MinutesLeft);
  if (s.DropFileKind == kKindPcboardSys) PutText(image, 80, 4, Trim(s.LanguageExt));
  platform::Trap(platform::WriteFileAtomic(pcboard_sys_path, AsText(image)).error, kLocPcboardSys);
}

void LogOffPcboard(const std::string& pcboard_sys_path, bool write_caller_log) {
  const DoorState& s = State();
  std::array<uint8_t, 128> record;
  record.fill(' ');
  PutFlag(record, 0, s.DisplayOn);
  PutFlag(record, 2, s.PrinterOn);
  PutFlag(record, 4, s.PageBell);
  PutFlag(record, 6, s.CallerAlarm);
  PutChar(record, 8, s.SysopFlag);
  platform::Trap(platform::WriteFileAtomic(pcboard_sys_path, AsText(record)).error,
                 kLocLogOffPcboardSys);
  NoteLogOffWrittenBack();
  if (write_caller_log) WriteCallerLog();
}

void WritePcboardSys() {
  DoorState& s = State();
  UpdateUsersRecord();
  if (s.LogOffRequested != 0) {
    LogOffPcboard(s.DropFilePath, true);  // the log is written for a local run too
    return;
  }
  UpdatePcboardSys(s.DropFilePath);
}

void WriteUsersSys() {
  DoorState& s = State();
  UpdateUsersRecord();

  const std::string& path = s.DropFilePath;
  const std::string pcboard_sys =
      path.substr(0, path.size() >= 9 ? path.size() - 9 : 0) + "PCBOARD.SYS";
  const bool log_off = s.LogOffRequested != 0;
  if (log_off) {
    LogOffPcboard(pcboard_sys, s.LocalMode == 0);
  } else {
    UpdatePcboardSys(pcboard_sys);
  }

  const platform::DateTime now = services::Platform().clock->Now();
  Bytes image(s.UsersSysImage);
  PutByte(image, 39, 1);
  PutText(image, 134, 6, ClockText(now) + " ");
  PutChar(image, 141, s.Protocol);
  PutInt16(image, 145, s.SecurityLevel);  // a 16-bit level: no clamping here
  PutByte(image, 149, s.PageLength);
  PutInt16(image, 150, s.TotalUploads);
  PutInt16(image, 152, s.TotalDownloads);
  PutInt32(image, 154, s.DailyDownloadBytes);
  PutInt16(image, 220, s.ElapsedTimeOn + s.TimeAdjustMinutes + (log_off ? s.MinutesUsed : 0));
  if (log_off) PutInt16(image, 132, PcbJulianDate(now.year, now.month, now.day));
  const std::string_view expires = s.ExpirationDate;
  PutInt16(image, 222,
           PcbJulianDate(1900 + static_cast<int>(TextToNumber(Part(expires, 0, 2))),
                         static_cast<int>(TextToNumber(Part(expires, 2, 2))),
                         static_cast<int>(TextToNumber(Part(expires, 4, 2)))));
  PutInt16(image, 226, s.LastConference);
  PutInt32(image, 228, s.TotalDownloadBytes);
  PutInt32(image, 232, s.TotalUploadBytes);
  PutByte(image, 236, s.DeleteFlag);
  PutInt32(image, 250, s.MessagesRead);
  PutInt32(image, 254, s.MessagesLeft);
  platform::Trap(platform::WriteFileAtomic(path, AsText(image)).error, kLocUsersSys);
}

}  // namespace gatepass::dropfile
