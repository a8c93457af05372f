// The text drop files written back at exit, compared byte for byte with
// expected files.
#include "src/dropfile/text_writers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "src/dropfile/door_state.h"
#include "src/dropfile/write_back.h"
#include "src/platform/errors.h"
#include "tests/dropfile/write_test_support.h"

namespace gatepass::dropfile {
namespace {

using write_test::FirstLines;
using write_test::Fixture;
using write_test::LineOf;

class TextWriters : public write_test::WriteBackTest {};

void FillDoorSysCaller(DoorState& s) {
  s.DropFileKind = kKindDoorSys;
  s.DropFilePath = "DOOR.SYS";
  s.ComPortText = "COM2:";
  s.BaudRateText = "19200";
  s.DataBits = 8;
  s.NodeNumber = 3;
  s.LockedSpeed = "38400";
  s.DisplayOn = kTrue;
  s.PrinterOn = kFalse;
  s.PageBell = kTrue;
  s.CallerAlarm = kFalse;
  s.UserName = "JOHN SMITH";
  s.UserCity = "PORTLAND, OR";
  s.HomePhone = "503-555-1212";
  s.DataPhone = "503-555-1313";
  s.Password = "SECRET";
  s.SecurityLevel = 50;
  s.TimesOn = 42;
  s.LastCallDate = "12-20-93";
  s.SecondsLeftText = "3600";
  s.MinutesLeft = 47;
  s.GraphicsText = "GR";
  s.PageLength = 23;
  s.ExpertMode = "N";
  s.ConferencesJoined = "1,2,3";
  s.ConferenceNumber = "  7";
  s.ExpirationDate = "12-31-99";
  s.UserRecord = 17;
  s.Protocol = "Z";
  s.TotalUploads = 5;
  s.TotalDownloads = 12;
  s.DailyDownloadK = 150;
  s.DailyDownloadLimit = 1024;
  s.UserBirthDate = "01-15-60";
  s.MainDir = "C:\\PCB\\";
  s.GenDir = "C:\\PCB\\GEN\\";
  s.DoorSysSysopName = "SYSOP NAME";
  s.UserAlias = "JOHNNY";
  s.EventTime = "02:00";
  s.ErrorCorrected = kTrue;
  s.AnsiNgText = "Y";
  s.RecordLockingText = "N";
  s.DefaultColor = 7;
  s.TimeCredits = -5;
  s.LastScanDate = "12-19-93";
  s.LogonTime = "11:45";
  s.LastCallTime = "20:10";
  s.MaxDailyFiles = 20;
  s.FilesDownloadedToday = 2;
  s.TotalUploadK = 300;
  s.TotalDownloadK = 2048;
  s.UserComment = "Nice guy";
  s.DoorsOpened = 4;
  s.MessagesLeft = 9;
}

TEST_F(TextWriters, DoorSysLongForm) {
  FillDoorSysCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("DOOR.SYS"), Fixture("door_sys/expected_52_lines.sys"));
}

// The short forms end after the birth date, or after the main directory when
// there is no general directory.
TEST_F(TextWriters, DoorSysShortForms) {
  struct Case {
    const char* main_dir;
    const char* gen_dir;
    int lines;
  };
  for (const Case& c :
       {Case{"", "", 32}, Case{"", "C:\\PCB\\GEN\\", 32}, Case{"C:\\PCB\\", "", 33}}) {
    SCOPED_TRACE(c.lines);
    State() = DoorState{};
    FillDoorSysCaller(State());
    State().MainDir = c.main_dir;
    State().GenDir = c.gen_dir;
    WriteBackDropFile();
    EXPECT_EQ(dir_.Read("DOOR.SYS"),
              FirstLines(Fixture("door_sys/expected_52_lines.sys"), c.lines));
  }
}

void FillCallinfoCaller(DoorState& s) {
  s.DropFileKind = kKindCallinfoBbs;
  s.DropFilePath = "CALLINFO.BBS";
  s.UserName = "JOHN SMITH";
  s.ConnectSpeed = "2400";
  s.UserCity = "PORTLAND, OR";
  s.SecurityLevel = 50;
  s.MinutesLeft = 47;
  s.GraphicsText = "COLOR";
  s.Password = "SECRET";
  s.UserRecord = 17;
  s.MinutesUsed = 15;
  s.CallinfoLine10 = "line ten";
  s.LogonStamp = "11:45  12-21-93";
  s.ConferencesJoined = "1,2,3";
  s.FilesDownloadedToday = 2;
  s.DailyDownloadLimit = 10;
  s.DailyDownloadK = 150;
  s.DailyDownloadKLimit = 1024;
  s.HomePhone = "503-555-1212";
  s.LastCallText = "12-20-93";
  s.LastCallDate = "01-01-80";  // must not be what line 18 shows
  s.ExpertMode = "N";
  s.Protocol = "Z";
  s.LastScanDate = "12-19-93";
  s.TimesOn = 42;
  s.PageLength = 23;
  s.LastMessageRead = "1234";
  s.TotalUploads = 5;
  s.TotalDownloads = 12;
  s.DataBitsText = "8";
  s.RemoteText = "REMOTE";
  s.ComPortText = "COM2";
  s.UserBirthDate = "01-15-60";
  s.LockedSpeed = "38400";
  s.CallinfoLine32 = "line 32";
  s.ModemConnectText = "MNP/V42BIS";
  s.CallinfoLine34 = "line 34";
  s.NodeNumber = 3;
  s.CallinfoLine36 = "line 36";
}

TEST_F(TextWriters, CallinfoBbs) {
  FillCallinfoCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("CALLINFO.BBS"), Fixture("callinfo_bbs/expected.bbs"));
}

TEST_F(TextWriters, CallinfoBbsSpeedCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"2400", "0"},  {"300", "1"},   {"1200", "2"},      {"9600", "3"},
      {"19200", "4"}, {"LOCAL", "5"}, {"14400", "14400"}, {"local", "local"}};
  for (const auto& [speed, code] : cases) {
    SCOPED_TRACE(speed);
    FillCallinfoCaller(State());
    State().ConnectSpeed = speed;
    WriteBackDropFile();
    EXPECT_EQ(LineOf(dir_.Read("CALLINFO.BBS"), 2), code);
  }
}

void FillDorinfoCaller(DoorState& s) {
  s.DropFileKind = kKindDorinfoDef;
  s.DropFilePath = "DORINFO1.DEF";
  s.BbsName = "  THE GATE BBS ";
  s.DorinfoSysopFirst = "SYSOP";
  s.DorinfoSysopLast = "NAME";
  s.ComPortText = "COM2";
  s.BaudText = "19200 BAUD,N,8,1";
  s.RecordLockingText = "1";
  s.UserFirstName = "JOHN";
  s.UserLastName = "SMITH";
  s.UserCity = "PORTLAND, OR";
  s.GraphicsText = "1";
  s.SecurityLevel = 20;
  s.MinutesLeft = 47;
}

TEST_F(TextWriters, DorinfoDefRemote) {
  FillDorinfoCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("DORINFO1.DEF"), Fixture("dorinfo_def/expected_remote.def"));
}

// A local run names port 0 whatever the file said; line 13 goes back when it
// was there; a negative level has its minus sign in place of the blank.
TEST_F(TextWriters, DorinfoDefLocalWithLine13) {
  FillDorinfoCaller(State());
  DoorState& s = State();
  s.LocalMode = 1;
  s.BaudText = "0 BAUD,N,8,1";
  s.SecurityLevel = -3;
  s.MinutesLeft = 0;
  s.DorinfoLine13 = "EXTRA LINE";
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("DORINFO1.DEF"), Fixture("dorinfo_def/expected_local.def"));
}

void FillSfdoorsCaller(DoorState& s) {
  s.DropFileKind = kKindSfdoorsDat;
  s.DropFilePath = "SFDOORS.DAT";
  s.UserRecord = 17;
  s.UserName = "JOHN SMITH";
  s.Password = "SECRET";
  s.UserFirstName = "JOHN";
  s.ConnectSpeed = "9600";
  s.ComPort = 2;
  s.MinutesLeft = 47;
  s.CurrentSeconds = 43200;
  s.BbsHomeDir = "C:\\SF";
  s.AnsiText = "TRUE";
  s.SecurityLevel = 50;
  s.TotalUploads = 5;
  s.TotalDownloads = 12;
  s.TimeAllowed = 60;
  s.LogonSeconds = 42300;
  s.SfdoorsLine16 = "l16";
  s.SfdoorsLine17 = "l17";
  s.SfdoorsLine18 = "l18";
  s.SfdoorsLine19 = "l19";
  s.SfdoorsLine20 = "l20";
  s.ErrorCorrected = kTrue;
  s.SfdoorsLine22 = "l22";
  s.SfdoorsLine23 = "l23";
  s.NodeNumber = 3;
  s.SfdoorsLine25 = -7;
  s.FilesDownloadedToday = 2;
  s.DailyDownloadLimit = 10;
  s.DailyDownloadK = 150;
  s.TotalUploadK = 300;
  s.TotalDownloadK = 2048;
  s.HomePhone = "503-555-1212";
  s.UserCity = "PORTLAND, OR";
  s.DorinfoLine13 = "EXTRA LINE";
}

TEST_F(TextWriters, SfdoorsDat) {
  FillSfdoorsCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("SFDOORS.DAT"), Fixture("sfdoors_dat/expected.dat"));
}

TEST_F(TextWriters, SfdoorsDatLocalAndWithoutLine33) {
  FillSfdoorsCaller(State());
  State().ConnectSpeed = "LOCAL";
  State().ErrorCorrected = kFalse;
  State().DorinfoLine13.clear();
  WriteBackDropFile();
  std::string written = dir_.Read("SFDOORS.DAT");
  EXPECT_EQ(LineOf(written, 5), "0");
  EXPECT_EQ(LineOf(written, 21), "FALSE");
  EXPECT_EQ(written, FirstLines(written, 32));
  EXPECT_EQ(LineOf(written, 32), "PORTLAND, OR");
}

void FillTribbsCaller(DoorState& s) {
  s.DropFileKind = kKindTribbsSys;
  s.DropFilePath = "TRIBBS.SYS";
  s.UserRecord = 17;
  s.UserName = "JOHN SMITH";
  s.Password = "SECRET";
  s.SecurityLevel = 50;
  s.ExpertMode = "N";
  s.AnsiDetected = kTrue;
  s.MinutesLeft = 47;
  s.HomePhone = "503-555-1212";
  s.UserCity = "PORTLAND, OR";
  s.UserBirthDate = "01-15-60";
  s.NodeNumber = 3;
  s.ComPort = 2;
  s.ConnectSpeed = "9600";
  s.LockedSpeed = "38400";
  s.RtsCtsText = "Y";
  s.ErrorCorrected = kFalse;
  s.BbsName = "THE GATE BBS";
  s.SysopName = "SYSOP NAME";
}

TEST_F(TextWriters, TribbsSys) {
  FillTribbsCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("TRIBBS.SYS"), Fixture("tribbs_sys/expected.sys"));
}

TEST_F(TextWriters, TribbsSysLocalSpeedsAreZero) {
  FillTribbsCaller(State());
  State().ConnectSpeed = "LOCAL";
  State().LockedSpeed = "LOCAL";
  State().AnsiDetected = kFalse;
  WriteBackDropFile();
  std::string written = dir_.Read("TRIBBS.SYS");
  EXPECT_EQ(LineOf(written, 6), "N");
  EXPECT_EQ(LineOf(written, 13), "0");
  EXPECT_EQ(LineOf(written, 14), "0");
}

void FillUserinfoCaller(DoorState& s) {
  s.DropFileKind = kKindUserinfoDat;
  s.DropFilePath = "USERINFO.DAT";
  s.UserName = "JOHN SMITH";
  s.ConnectSpeed = "9600";
  s.DataBitsText = "8";
  s.AnsiNgText = "ANSI";
  s.ErrorCorrected = kTrue;
  s.LogonStamp = "11:45  12-21-93";
  s.CallinfoLine10 = "line seven";
  s.MinutesLeft = 47;
  s.UserinfoLine9 = "line nine";
  s.LastConference = 4;
  s.UserinfoLine11 = -2;
  s.SecurityProfile = "GOLD";
  s.UserinfoLine13 = 77;
  s.CallinfoLine36 = "line fourteen";
  s.UserAlias = "JOHNNY";
  s.UserinfoLine16 = "N";
  s.UserinfoLine17 = 123456;
  s.UserinfoLine18 = -654321;
  s.LastScanDate = " 12-19-93  ";
}

TEST_F(TextWriters, UserinfoDatOnlyThatFile) {
  FillUserinfoCaller(State());
  dir_.Write("DOOR.SYS", "read beside it\r\n");
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("USERINFO.DAT"), Fixture("userinfo_dat/expected.dat"));
  EXPECT_EQ(dir_.Read("DOOR.SYS"), "read beside it\r\n");
}

TEST_F(TextWriters, UserinfoDatLogOffMarksLine16) {
  FillUserinfoCaller(State());
  State().LogOffRequested = 1;
  WriteBackDropFile();
  EXPECT_EQ(LineOf(dir_.Read("USERINFO.DAT"), 16), "Y");
}

// Each flag drives its own line: it turns that line over and no other.
TEST_F(TextWriters, FlagsOnTheirOwnLines) {
  struct Case {
    void (*fill)(DoorState&);
    const char* file;
    int16_t DoorState::*flag;
    int line;
    const char* yes;
    const char* no;
  };
  const Case cases[] = {
      {FillDoorSysCaller, "DOOR.SYS", &DoorState::DisplayOn, 6, "Y", "N"},
      {FillDoorSysCaller, "DOOR.SYS", &DoorState::PrinterOn, 7, "Y", "N"},
      {FillDoorSysCaller, "DOOR.SYS", &DoorState::PageBell, 8, "Y", "N"},
      {FillDoorSysCaller, "DOOR.SYS", &DoorState::CallerAlarm, 9, "Y", "N"},
      {FillDoorSysCaller, "DOOR.SYS", &DoorState::ErrorCorrected, 38, "Y", "N"},
      {FillSfdoorsCaller, "SFDOORS.DAT", &DoorState::ErrorCorrected, 21, "TRUE", "FALSE"},
      {FillTribbsCaller, "TRIBBS.SYS", &DoorState::AnsiDetected, 6, "Y", "N"},
      {FillTribbsCaller, "TRIBBS.SYS", &DoorState::ErrorCorrected, 16, "Y", "N"},
      {FillUserinfoCaller, "USERINFO.DAT", &DoorState::ErrorCorrected, 5, "Y", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " line " + std::to_string(c.line));
    std::string written[2];
    for (int16_t value : {kTrue, kFalse}) {
      State() = DoorState{};
      c.fill(State());
      State().*c.flag = value;
      WriteBackDropFile();
      written[value == kTrue ? 0 : 1] = dir_.Read(c.file);
    }
    EXPECT_EQ(LineOf(written[0], c.line), c.yes);
    EXPECT_EQ(LineOf(written[1], c.line), c.no);
    // Everything else is the same whichever way the flag is.
    const std::string other_lines_true =
        written[0].replace(FirstLines(written[0], c.line - 1).size(), std::strlen(c.yes), "");
    const std::string other_lines_false =
        written[1].replace(FirstLines(written[1], c.line - 1).size(), std::strlen(c.no), "");
    EXPECT_EQ(other_lines_true, other_lines_false);
  }
}

// The old drop file is replaced whole, never appended to or left longer.
TEST_F(TextWriters, ReplacesALongerOldFile) {
  dir_.Write("TRIBBS.SYS", std::string(2000, 'x'));
  FillTribbsCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("TRIBBS.SYS"), Fixture("tribbs_sys/expected.sys"));
}

// The BBS may have written the file in lower case; the door's upper-case path
// finds it and replaces that file, not a second one beside it.
TEST_F(TextWriters, ReplacesTheFileWhateverItsCase) {
  dir_.Write("tribbs.sys", "old\r\n");
  FillTribbsCaller(State());
  WriteBackDropFile();
  EXPECT_EQ(dir_.Read("tribbs.sys"), Fixture("tribbs_sys/expected.sys"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(TextWriters, ChainTxtAndGtuserBbsAreNotWritten) {
  for (int16_t kind : {kKindChainTxt, kKindGtuserBbs}) {
    SCOPED_TRACE(kind);
    State().DropFileKind = kind;
    State().DropFilePath = kind == kKindChainTxt ? "CHAIN.TXT" : "GTUSER.BBS";
    dir_.Write(State().DropFilePath, "as the BBS wrote it\r\n");
    WriteBackDropFile();
    EXPECT_EQ(dir_.Read(State().DropFilePath), "as the BBS wrote it\r\n");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A drop file that cannot be written ends the program; the BBS still finds
// its old file whole.
class UnwritableDropFile : public write_test::WriteBackTest {};

TEST_F(UnwritableDropFile, ReadOnlyDirectoryKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  std::filesystem::create_directory(dir_.path() / "ro");
  dir_.Write("ro/DOOR.SYS", "old contents\r\n");
  std::filesystem::permissions(
      dir_.path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  FillDoorSysCaller(State());
  State().DropFilePath = "ro/DOOR.SYS";
  gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
  std::filesystem::permissions(dir_.path() / "ro", std::filesystem::perms::owner_all);
  EXPECT_EQ(dir_.Read("ro/DOOR.SYS"), "old contents\r\n");
  write_test::ExpectFailureLogged(dir_, platform::kErrPermissionDenied, 210);
}

// A full disk, made with a file-size limit that binds root too: the write of
// the new file fails part way and the old file is left as it was.
TEST_F(UnwritableDropFile, FullDiskKeepsTheOldFile) {
  dir_.Write("DOOR.SYS", "old contents\r\n");
  FillDoorSysCaller(State());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100;  // room for the error log's line, not for DOOR.SYS
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(dir_.Read("DOOR.SYS"), "old contents\r\n");
  write_test::ExpectFailureLogged(dir_, platform::kErrDiskFull, 210);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "DOOR.SYS" || name == "LINTEL.ERR") << name << " left behind";
  }
}

TEST_F(UnwritableDropFile, MissingDirectoryEndsTheProgram) {
  FillTribbsCaller(State());
  State().DropFilePath = "NO\\SUCH\\DIR\\TRIBBS.SYS";
  gatepass::testing::ExpectProgramEnd([] { WriteBackDropFile(); });
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "NO"));
  write_test::ExpectFailureLogged(dir_, platform::kErrPathNotFound, 250);
}

}  // namespace
}  // namespace gatepass::dropfile
