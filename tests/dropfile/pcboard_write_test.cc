// The PCBoard write-back: the USERS record, PCBOARD.SYS, USERS.SYS and the
// caller log. Images are compared whole, so a byte changed outside the fields
// PCBoard expects the door to update fails the test.
#include "src/dropfile/pcboard_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/dropfile/write_back.h"
#include "src/platform/errors.h"
#include "tests/dropfile/write_test_support.h"

namespace gatepass::dropfile {
namespace {

using Fields = std::vector<std::pair<size_t, std::string>>;

// Bytes that are neither blanks nor zeros, different at every offset nearby.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + seed) % 200 + 40);
  return bytes;
}

std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(int64_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

template <size_t N>
void SetImage(std::array<uint8_t, N>& image, const std::string& bytes) {
  ASSERT_EQ(bytes.size(), N);
  for (size_t i = 0; i < N; ++i) image[i] = static_cast<uint8_t>(bytes[i]);
}

// `after` must be `before` with exactly the given fields stored into it.
void ExpectOnly(const std::string& before, const std::string& after, const Fields& fields) {
  std::string expected = before;
  for (const auto& [offset, bytes] : fields) expected.replace(offset, bytes.size(), bytes);
  ASSERT_EQ(after.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(after[i])),
              static_cast<int>(static_cast<uint8_t>(expected[i])))
        << "byte " << i;
  }
}

std::string LogLine(std::string text) {
  text.resize(62, ' ');
  return text + "\r\n";
}

class PcboardWrite : public write_test::WriteBackTest {
 protected:
  // A kind 1 caller on node 3, record 2 of a three-record USERS file.
  void SetUpKind1() {
    users_before_ = Pattern(1200, 1);
    pcboard_before_ = Pattern(128, 2);
    dir_.Write("PCB/USERS", users_before_);
    dir_.Write("PCBOARD.SYS", pcboard_before_);
    State() = DoorState{};
    DoorState& s = State();
    s.DropFileKind = kKindPcboardSys;
    s.DropFilePath = "PCBOARD.SYS";
    s.UsersFilePath = "PCB\\USERS";
    s.CallerLogPath = "PCB\\CALLER";
    SetImage(s.PcboardSysImage, pcboard_before_);
    SetImage(s.UsersRecordImage, users_before_.substr(400, 400));
    FillCaller(s);
  }

  static void FillCaller(DoorState& s) {
    s.UserRecord = 2;
    s.NodeNumber = 3;
    s.UserName = " JOHN SMITH ";
    s.ProgramName = "Gatepass StandAlone";
    s.UserCity = "PORTLAND, OR";
    s.DataPhone = "503-555-1313";
    s.HomePhone = "503-555-1212";
    s.LastCallDate = "12-20-93";
    s.ExpertMode = "Y";
    s.Protocol = "Z";
    s.LastScanDate = "931219";
    s.SecurityLevel = 50;
    s.TimesOn = 300;
    s.PageLength = 23;
    s.TotalUploads = 70000;  // the record keeps the low 16 bits: 4464
    s.TotalDownloads = -2;
    s.UserComment = "A comment that is longer than thirty characters";
    s.ExpirationDate = "991231";
    s.DisplayOn = kTrue;
    s.PrinterOn = kFalse;
    s.PageBell = kTrue;
    s.CallerAlarm = kFalse;
    s.SysopFlag = "";
    s.GraphicsText = "Y";
    s.NodeChatStatus = "A";
    s.MinutesUsed = 15;
    s.MinutesLeft = 47;
    s.DownloadBytesAllowed = 100 * 1024;
    s.LanguageExt = " .SP ";
  }

  // The USERS record fields of FillCaller, at their record offsets.
  static Fields UsersRecordFields() {
    return {{25, "PORTLAND, OR            "},
            {61, "503-555-1313 "},
            {74, "503-555-1212 "},
            {87, "931220"},
            {98, "Y"},
            {99, "Z"},
            {101, "931219"},
            {107, std::string(1, 50)},
            {108, Le16(300)},
            {110, std::string(1, 23)},
            {111, Le16(4464)},
            {113, Le16(-2)},
            {123, "A comment that is longer than "},
            {185, "991231"}};
  }

  // The whole USERS file with record 2 updated as FillCaller says.
  Fields UsersFileFields(Fields record = UsersRecordFields()) const {
    for (auto& field : record) field.first += 400;
    return record;
  }

  std::string users_before_;
  std::string pcboard_before_;
};

TEST(PcbJulianDate, DayNumbers) {
  EXPECT_EQ(PcbJulianDate(1900, 1, 1), 1);
  EXPECT_EQ(PcbJulianDate(1996, 2, 29), 35124);
  EXPECT_EQ(PcbJulianDate(1996, 3, 1), 35124);  // no leap-day correction
  EXPECT_EQ(PcbJulianDate(1993, 12, 21), 34323);
  EXPECT_EQ(PcbJulianDate(1900, 0, 0), 0);       // a blank date
  EXPECT_EQ(PcbJulianDate(1993, 13, 5), 33973);  // no offset for a month out of range
}

TEST_F(PcboardWrite, Kind1UpdatesOnlyTheNamedFields) {
  SetUpKind1();
  WriteBackDropFile();
  ExpectOnly(users_before_, dir_.Read("PCB/USERS"), UsersFileFields());
  ExpectOnly(pcboard_before_, dir_.Read("PCBOARD.SYS"),
             {{0, "-1 0-1 0"},
              {8, " "},  // an empty sysop flag is one blank
              {11, "Y"},
              {12, "A"},
              {54, Le16(15)},
              {63, Le16(100)},  // back in kilobytes
              {80, ".SP "},
              {109, Le16(47)}});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PCB/CALLER3"));
}

// The byte fields of the USERS record cannot hold values beyond 0..255; they
// take the nearest value they can hold.
TEST_F(PcboardWrite, ByteFieldsAreClamped) {
  const std::pair<int16_t, int> cases[] = {{300, 255}, {256, 255}, {1000, 255},
                                           {255, 255}, {0, 0},     {-5, 0}};
  for (const auto& [value, stored] : cases) {
    SCOPED_TRACE(value);
    SetUpKind1();
    State().SecurityLevel = value;
    State().PageLength = value;
    UpdateUsersRecord();
    const std::string record = dir_.Read("PCB/USERS").substr(400, 400);
    EXPECT_EQ(static_cast<uint8_t>(record[107]), stored);
    EXPECT_EQ(static_cast<uint8_t>(record[110]), stored);
  }
}

// The last-call date goes back as YYMMDD. One the reader could not take apart
// (blank or short) keeps its bytes instead of coming back as dashes.
TEST_F(PcboardWrite, LastCallDateBackInItsOwnOrder) {
  struct Case {
    const char* stored;
    const char* last_call_date;  // as the reader gives it, or as changed
    const char* written;
  };
  for (const Case& c : {Case{"931220", "12-20-93", "931220"}, Case{"931220", "01-02-94", "940102"},
                        Case{"      ", "--", "      "}, Case{"9312  ", "12--93", "9312  "},
                        Case{"      ", "01-02-94", "940102"}}) {
    SCOPED_TRACE(c.stored + std::string("/") + c.last_call_date);
    SetUpKind1();
    users_before_.replace(400 + 87, 6, c.stored);
    SetImage(State().UsersRecordImage, users_before_.substr(400, 400));
    State().LastCallDate = c.last_call_date;
    UpdateUsersRecord();
    EXPECT_EQ(dir_.Read("PCB/USERS").substr(400 + 87, 6), c.written);
  }
}

// A record number that does not address a whole record of the file is "Bad
// record number"; nothing of the USERS file or PCBOARD.SYS changes.
TEST_F(PcboardWrite, BadRecordNumberChangesNothing) {
  struct Case {
    int16_t record;
    size_t file_size;
  };
  for (const Case& c : {Case{0, 1200}, Case{-1, 1200}, Case{4, 1200}, Case{3, 1199}}) {
    SCOPED_TRACE(c.record);
    SetUpKind1();
    users_before_.resize(c.file_size);
    dir_.Write("PCB/USERS", users_before_);
    State().UserRecord = c.record;
    std::filesystem::remove(dir_.path() / "LINTEL.ERR");
    gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
    write_test::ExpectFailureLogged(dir_, platform::kErrBadRecordNumber, 270);
    EXPECT_EQ(dir_.Read("PCB/USERS"), users_before_);
    EXPECT_EQ(dir_.Read("PCBOARD.SYS"), pcboard_before_);
  }
}

TEST_F(PcboardWrite, MissingUsersFileEndsTheProgram) {
  SetUpKind1();
  State().UsersFilePath = "PCB\\NOUSERS";
  gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
  write_test::ExpectFailureLogged(dir_, platform::kErrFileNotFound, 270);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PCB/NOUSERS"));
  EXPECT_EQ(dir_.Read("PCBOARD.SYS"), pcboard_before_);
}

// A log-off in kind 1 writes the caller log even for a local run.
TEST_F(PcboardWrite, Kind1LogOffBlanksPcboardSysAndLogsTheCall) {
  SetUpKind1();
  State().LogOffRequested = 1;
  State().LocalMode = 1;
  State().SysopFlag = "N";
  State().MinutesUsed = 25;
  WriteBackDropFile();

  ExpectOnly(users_before_, dir_.Read("PCB/USERS"), UsersFileFields());
  EXPECT_EQ(dir_.Read("PCBOARD.SYS"), "-1 0-1 0N" + std::string(119, ' '));
  EXPECT_EQ(dir_.Read("PCB/CALLER3"), LogLine("      Logged off from (Gatepass StandAlone)") +
                                          LogLine("      Minutes Used: 25") +
                                          LogLine("12-21-93 (12:00) (3) JOHN SMITH Off Normally") +
                                          LogLine(std::string(62, '*')));
}

// A torn last record (a crash while PCBoard wrote it) is overwritten by the
// first new line; whole records before it stay.
TEST_F(PcboardWrite, CallerLogOverwritesATornRecord) {
  SetUpKind1();
  const std::string whole = LogLine("an earlier call");
  dir_.Write("PCB/CALLER3", whole + "torn recor");
  State().LogOffRequested = 1;
  WriteBackDropFile();
  const std::string log = dir_.Read("PCB/CALLER3");
  ASSERT_EQ(log.size(), 5u * 64);
  EXPECT_EQ(log.substr(0, 64), whole);
  EXPECT_EQ(log.substr(64, 64), LogLine("      Logged off from (Gatepass StandAlone)"));
  EXPECT_EQ(log.substr(256, 64), LogLine(std::string(62, '*')));
}

// Node 0 or below has no number after the log's name; a long name is cut at
// the end of the 62 characters.
TEST_F(PcboardWrite, CallerLogOfNodeZeroAndALongName) {
  for (int16_t node : {0, -2}) {
    SCOPED_TRACE(node);
    SetUpKind1();
    std::filesystem::remove(dir_.path() / "PCB/CALLER");
    State().LogOffRequested = 1;
    State().NodeNumber = node;
    State().UserName = "BARTHOLOMEW MONTGOMERY-FITZWILLIAM THE THIRD OF LONDON";
    State().MinutesUsed = -1;
    WriteBackDropFile();
    const std::string log = dir_.Read("PCB/CALLER");
    ASSERT_EQ(log.size(), 4u * 64);
    EXPECT_EQ(log.substr(64, 64), LogLine("      Minutes Used:-1"));
    const std::string line3 =
        "12-21-93 (12:00) (" + std::to_string(node) +
        ") BARTHOLOMEW MONTGOMERY-FITZWILLIAM THE THIRD OF LONDON Off Normally";
    EXPECT_EQ(log.substr(128, 64), line3.substr(0, 62) + "\r\n");
  }
}

TEST_F(PcboardWrite, CallerLogThatCannotBeWrittenEndsTheProgram) {
  SetUpKind1();
  State().LogOffRequested = 1;
  State().CallerLogPath = "NODIR\\CALLER";
  ForgetLogOffWrittenBack();
  gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
  write_test::ExpectFailureLogged(dir_, platform::kErrPathNotFound, 310);
  // What was written before the failure stays written, and it tells the
  // board the caller logged off.
  EXPECT_EQ(dir_.Read("PCBOARD.SYS"), "-1 0-1 0 " + std::string(119, ' '));
  EXPECT_TRUE(LogOffWrittenBack());
}

class UsersSysWrite : public PcboardWrite {
 protected:
  // A kind 2 caller: USERS.SYS and PCBOARD.SYS in BBS/.
  void SetUpKind2() {
    users_before_ = Pattern(1200, 1);
    pcboard_before_ = Pattern(128, 2);
    users_sys_before_ = Pattern(258, 3);
    dir_.Write("PCB/USERS", users_before_);
    dir_.Write("BBS/PCBOARD.SYS", pcboard_before_);
    dir_.Write("BBS/USERS.SYS", users_sys_before_);
    State() = DoorState{};
    DoorState& s = State();
    s.DropFileKind = kKindUsersSys;
    s.DropFilePath = "BBS\\USERS.SYS";
    s.UsersFilePath = "PCB\\USERS";
    s.CallerLogPath = "PCB\\CALLER";
    SetImage(s.PcboardSysImage, pcboard_before_);
    SetImage(s.UsersRecordImage, users_before_.substr(400, 400));
    SetImage(s.UsersSysImage, users_sys_before_);
    FillCaller(s);
    s.SecurityLevel = 300;  // USERS.SYS holds the level in 16 bits
    s.PageLength = 24;
    s.TotalUploads = 7;
    s.TotalDownloads = 8;
    s.DailyDownloadBytes = 123456789;
    s.ElapsedTimeOn = 30;
    s.TimeAdjustMinutes = -5;
    s.LastConference = 12;
    s.TotalDownloadBytes = -1;
    s.TotalUploadBytes = 0x12345678;
    s.DeleteFlag = 0;
    s.MessagesRead = 1000;
    s.MessagesLeft = 99;
    platform_.clock.SetTime(9, 5, 0);
  }

  // The USERS.SYS fields every write stores, with the given minutes at 220.
  static Fields UsersSysFields(int elapsed) {
    return {{39, std::string(1, 1)},  {134, "09:05 "},           {141, "Z"},
            {145, Le16(300)},         {149, std::string(1, 24)}, {150, Le16(7)},
            {152, Le16(8)},           {154, Le32(123456789)},    {220, Le16(elapsed)},
            {222, Le16(36524)},  // 31 December 1999
            {226, Le16(12)},          {228, Le32(-1)},           {232, Le32(0x12345678)},
            {236, std::string(1, 0)}, {250, Le32(1000)},         {254, Le32(99)}};
  }

  std::string users_sys_before_;
};

TEST_F(UsersSysWrite, UpdatesTheThreeRecords) {
  SetUpKind2();
  WriteBackDropFile();
  Fields record = UsersRecordFields();
  record[7].second = std::string(1, static_cast<char>(255));  // the USERS record's byte clamps
  record[9].second = std::string(1, 24);
  record[10].second = Le16(7);
  record[11].second = Le16(8);
  ExpectOnly(users_before_, dir_.Read("PCB/USERS"), UsersFileFields(record));
  // Kind 2 leaves the language extension as read.
  ExpectOnly(pcboard_before_, dir_.Read("BBS/PCBOARD.SYS"),
             {{0, "-1 0-1 0"},
              {8, " "},
              {11, "Y"},
              {12, "A"},
              {54, Le16(15)},
              {63, Le16(100)},
              {109, Le16(47)}});
  ExpectOnly(users_sys_before_, dir_.Read("BBS/USERS.SYS"), UsersSysFields(30 - 5));
}

// A log-off of a remote caller: the day number of the call, the minutes of
// this call counted in, and the caller log.
TEST_F(UsersSysWrite, LogOffOfARemoteCaller) {
  SetUpKind2();
  State().LogOffRequested = 1;
  State().NodeNumber = 0;
  WriteBackDropFile();
  Fields fields = UsersSysFields(30 - 5 + 15);
  fields.push_back({132, Le16(34323)});  // 21 December 1993
  ExpectOnly(users_sys_before_, dir_.Read("BBS/USERS.SYS"), fields);
  EXPECT_EQ(dir_.Read("BBS/PCBOARD.SYS"), "-1 0-1 0 " + std::string(119, ' '));
  const std::string log = dir_.Read("PCB/CALLER");
  ASSERT_EQ(log.size(), 4u * 64);
  EXPECT_EQ(log.substr(128, 64), LogLine("12-21-93 (09:05) (0) JOHN SMITH Off Normally"));
}

TEST_F(UsersSysWrite, LogOffOfALocalRunWritesNoCallerLog) {
  SetUpKind2();
  State().LogOffRequested = 1;
  State().LocalMode = 1;
  State().ExpirationDate = "      ";
  WriteBackDropFile();
  Fields fields = UsersSysFields(40);
  fields.push_back({132, Le16(34323)});
  fields.push_back({222, Le16(0)});  // a blank expiration date is day 0
  ExpectOnly(users_sys_before_, dir_.Read("BBS/USERS.SYS"), fields);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "PCB/CALLER3"));
  EXPECT_EQ(dir_.Read("BBS/PCBOARD.SYS"), "-1 0-1 0 " + std::string(119, ' '));
}

}  // namespace
}  // namespace gatepass::dropfile
