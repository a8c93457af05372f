/*
 * Feeds drop files of several text formats to ReadDropFile and checks the fields it leaves in the
 * global DoorState. A test writes a fixture or a few made-up lines into its temporary directory
 * under a drop-file name, points State().DropFilePath at that name and reads it; the name decides
 * which format is expected. The results are not returned but stand in State(), so a test that
 * reads more than one file must assign a fresh DoorState between reads. Values the file does not
 * give may come from the fake clock, so 12:00 and minute 720 recur as expected results. The
 * typical cases pin whole files, the table cases pin the rules for ports, speeds and times, and
 * the last test pins damaged and oversized input.
 */
#include "src/dropfile/text_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "tests/dropfile/read_test_support.h"

namespace gatepass::dropfile {
namespace {

using testing::ReaderFixture;

using testing::CrLfLines;

// Every test runs on the fake clock: 21 December 1993, 12:00:00.
class TextReadersTest : public testing::ReaderTest {
 protected:
  // Does not reset State(). The fixture's constructor clears it once per test, so a second call
  // within a test needs State() = DoorState{} first, or fields left by the earlier file could
  // satisfy the checks.
  void ReadAs(const std::string& name, std::string_view content) {
    Write(name, content);
    // The bare name is stored, not the full path that Write returns, so the read also goes through
    // the lookup in the current directory.
    UseDropFile(name);
    ReadDropFile(nullptr);
  }
  void ReadFixtureAs(const std::string& fixture, const std::string& name) {
    ReadAs(name, ReaderFixture(fixture));
  }
  // A text of `count` lines, each "" except those given.
  static std::string Lines(int count, std::initializer_list<std::pair<int, std::string>> given) {
    // Line numbers in `given` count from 1, as in the format descriptions, and must lie in 1 to
    // `count`, since the index n - 1 is not checked. Lines(17, {{17, "12/21/93"}}) makes sixteen
    // empty lines and then the date.
    std::vector<std::string> lines(count);
    for (const auto& [n, text] : given) lines[n - 1] = text;
    std::string out;
    // The last line gets its CR LF too, so the text holds exactly `count` ended lines and no
    // unfinished one.
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  }
};

TEST_F(TextReadersTest, DoorSysTypical) {
  ReadFixtureAs("door_sys/typical.sys", "DOOR.SYS");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindDoorSys);
  EXPECT_EQ(s.ComPortText, "COM2:");
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.BaudRateText, "38400");
  EXPECT_EQ(s.ConnectSpeed, "38400");
  EXPECT_EQ(s.DataBits, 8);
  EXPECT_EQ(s.NodeNumber, 3);
  // The locked speed is separate from the connect speed: this caller connected at 38400 while the
  // port is locked at 57600.
  EXPECT_EQ(s.LockedSpeed, "57600");
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.PrinterOn, kFalse);
  EXPECT_EQ(s.PageBell, kTrue);
  EXPECT_EQ(s.CallerAlarm, kFalse);
  EXPECT_EQ(s.UserName, "ALICE WALKER");
  EXPECT_EQ(s.UserFirstName, "ALICE");
  EXPECT_EQ(s.UserCity, "TULSA, OK");
  EXPECT_EQ(s.HomePhone, "918-555-0101");
  EXPECT_EQ(s.DataPhone, "918-555-0102");
  EXPECT_EQ(s.Password, "ROSES");
  EXPECT_EQ(s.SecurityLevel, 55);
  EXPECT_EQ(s.TimesOn, 123);
  // The last-call date of DOOR.SYS comes out with dashes, as the short-file test shows by turning
  // "12/21/93" into "12-21-93". The expiration and last-scan dates below keep their slashes.
  EXPECT_EQ(s.LastCallDate, "12-20-93");
  EXPECT_EQ(s.SecondsLeftText, "2700");
  EXPECT_EQ(s.TimeLeftAtEntry, 45);
  EXPECT_EQ(s.GraphicsText, "GR");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.PageLength, 24);
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.ConferencesJoined, "1,3,5");
  EXPECT_EQ(s.ConferenceNumber, "3");
  EXPECT_EQ(s.ExpirationDate, "06/30/94");
  EXPECT_EQ(s.UserRecord, 42);
  EXPECT_EQ(s.Protocol, "Z");
  EXPECT_EQ(s.TotalUploads, 7);
  EXPECT_EQ(s.TotalDownloads, 19);
  EXPECT_EQ(s.DailyDownloadK, 120);
  EXPECT_EQ(s.DailyDownloadLimit, 2048);
  EXPECT_EQ(s.UserBirthDate, "04/01/61");
  EXPECT_EQ(s.MainDir, "C:\\BBS\\");
  EXPECT_EQ(s.GenDir, "C:\\BBS\\GEN\\");
  EXPECT_EQ(s.DoorSysSysopName, "THE SYSOP");
  EXPECT_EQ(s.UserAlias, "ALLY");
  EXPECT_EQ(s.EventTime, "23:30");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.AnsiNgText, "Y");
  EXPECT_EQ(s.RecordLockingText, "Y");
  EXPECT_EQ(s.DefaultColor, 14);
  EXPECT_EQ(s.TimeCredits, 10);
  EXPECT_EQ(s.LastScanDate, "12/19/93");
  EXPECT_EQ(s.LogonTime, "11:40");
  // Minutes since midnight of the logon time: 11 * 60 + 40 = 700.
  EXPECT_EQ(s.LogonMinute, 700);
  EXPECT_EQ(s.LastCallTime, "21:15");
  EXPECT_EQ(s.MaxDailyFiles, 25);
  EXPECT_EQ(s.FilesDownloadedToday, 3);
  EXPECT_EQ(s.TotalUploadK, 400);
  EXPECT_EQ(s.TotalDownloadK, 3000);
  EXPECT_EQ(s.UserComment, "Regular caller");
  EXPECT_EQ(s.DoorsOpened, 17);
  EXPECT_EQ(s.MessagesLeft, 88);
  EXPECT_EQ(s.LocalMode, 0);
}

TEST_F(TextReadersTest, ThePortRuleTakesOnlyPorts1To15) {
  struct Case {
    const char* line1;
    int16_t port;
    const char* speed;
  } cases[] = {
      {"COM1", 1, "2400"},   {"COM2:", 2, "2400"},  {"COM15", 15, "2400"}, {"COM0", 0, "LOCAL"},
      {"COM16", 0, "LOCAL"}, {"COM-1", 0, "LOCAL"}, {"", 0, "LOCAL"},      {"COMX", 0, "LOCAL"},
  };
  for (const Case& c : cases) {
    // Clears what the previous row left behind, so that a port or speed from "COM15" cannot carry
    // over into the row for "COM0".
    State() = DoorState{};
    ReadAs("DOOR.SYS", CrLfLines({c.line1, "2400"}));
    EXPECT_EQ(State().ComPort, c.port) << c.line1;
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.line1;
    EXPECT_EQ(State().BaudRateText, "2400") << c.line1;
    EXPECT_EQ(State().LocalMode, std::string(c.speed) == "LOCAL" ? 1 : 0) << c.line1;
  }
}

TEST_F(TextReadersTest, DoorSysShortFileTakesTheClockAsLogonAndLeavesTheRestEmpty) {
  ReadAs("DOOR.SYS", Lines(17, {{1, "COM1"}, {2, "9600"}, {10, "X Y"}, {17, "12/21/93"}}));
  const DoorState& s = State();
  EXPECT_EQ(s.LastCallDate, "12-21-93");
  EXPECT_EQ(s.LogonTime, "12:00");
  EXPECT_EQ(s.LogonMinute, 720);
  EXPECT_EQ(s.TimeLeftAtEntry, 0);
  EXPECT_EQ(s.MessagesLeft, 0);
  EXPECT_EQ(s.UserComment, "");
  EXPECT_EQ(s.DisplayOn, kFalse);  // line 6 is not "Y"

  State() = DoorState{};
  ReadAs("DOOR.SYS", Lines(52, {{1, "COM1"}, {44, ""}}));
  EXPECT_EQ(State().LogonTime, "12:00");
  EXPECT_EQ(State().LastCallDate, "");
}

TEST_F(TextReadersTest, LinesEndInCrLfOrBareLfAndKeepNoCr) {
  ReadAs("DOOR.SYS", "COM3\n14400\r\n8\n2\r\n");
  EXPECT_EQ(State().ComPort, 3);
  EXPECT_EQ(State().ConnectSpeed, "14400");
  EXPECT_EQ(State().NodeNumber, 2);
}

TEST_F(TextReadersTest, CallinfoBbsTypical) {
  ReadFixtureAs("callinfo_bbs/typical.bbs", "CALLINFO.BBS");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindCallinfoBbs);
  EXPECT_EQ(s.UserName, "BOB BROWN");
  EXPECT_EQ(s.ConnectSpeed, "9600");
  EXPECT_EQ(s.UserCity, "AUSTIN, TX");
  EXPECT_EQ(s.SecurityLevel, 40);
  EXPECT_EQ(s.TimeLeftAtEntry, 35);
  EXPECT_EQ(s.GraphicsText, "COLOR");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.Password, "PASSWD");
  EXPECT_EQ(s.UserRecord, 17);
  EXPECT_EQ(s.MinutesUsed, 5);
  EXPECT_EQ(s.CallinfoLine10, "1");
  EXPECT_EQ(s.LogonStamp, "11:10  12-21-93");
  // The time is the part of the stamp before the blanks, and the minute follows from it: 11 * 60 +
  // 10 = 670.
  EXPECT_EQ(s.LogonTime, "11:10");
  EXPECT_EQ(s.LogonMinute, 670);
  EXPECT_EQ(s.ConferencesJoined, "1,2");
  EXPECT_EQ(s.FilesDownloadedToday, 4);
  EXPECT_EQ(s.DailyDownloadLimit, 10);
  EXPECT_EQ(s.DailyDownloadK, 350);
  EXPECT_EQ(s.DailyDownloadKLimit, 1000);
  EXPECT_EQ(s.HomePhone, "512-555-0199");
  EXPECT_EQ(s.LastCallText, "12/18/93 20:05");
  // The expected date is the first eight characters of the text above with dashes for slashes; the
  // time after it is dropped, while LastCallText keeps the whole line.
  EXPECT_EQ(s.LastCallDate, "12-18-93");
  EXPECT_EQ(s.ExpertMode, "N");
  EXPECT_EQ(s.Protocol, "Z");
  EXPECT_EQ(s.LastScanDate, "12-17-93");
  EXPECT_EQ(s.TimesOn, 77);
  EXPECT_EQ(s.PageLength, 23);
  EXPECT_EQ(s.LastMessageRead, "1234");
  EXPECT_EQ(s.TotalUploads, 6);
  EXPECT_EQ(s.TotalDownloads, 15);
  EXPECT_EQ(s.DataBitsText, "8N1");
  EXPECT_EQ(s.RemoteText, "REMOTE");
  EXPECT_EQ(s.ComPortText, "COM1");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.UserBirthDate, "03/03/70");
  EXPECT_EQ(s.LockedSpeed, "19200");
  EXPECT_EQ(s.CallinfoLine32, "line32");
  EXPECT_EQ(s.ModemConnectText, "CONNECT 9600/ARQ/MNP");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.CallinfoLine34, "line34");
  EXPECT_EQ(s.NodeNumber, 4);
  EXPECT_EQ(s.CallinfoLine36, "line36");
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.LocalMode, 0);
}

TEST_F(TextReadersTest, CallinfoBbsSpeedCodesAndTheLocalLine) {
  struct Case {
    const char* code;
    const char* line28;
    const char* speed;
  } cases[] = {
      {"0", "REMOTE", "2400"}, {"1", "REMOTE", "300"},   {"2", "REMOTE", "1200"},
      {"3", "REMOTE", "9600"}, {"4", "REMOTE", "19200"}, {"5", "REMOTE", "LOCAL"},
      {"7", "REMOTE", "7"},    {"38400", "", "38400"},   {"3", "local", "LOCAL"},
      {"4", "Local", "LOCAL"},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs("CALLINFO.BBS", Lines(30, {{2, c.code}, {28, c.line28}, {29, "COM2"}}));
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.code << " " << c.line28;
    EXPECT_EQ(State().RemoteText, c.line28);
    EXPECT_EQ(State().LocalMode, std::string(c.speed) == "LOCAL" ? 1 : 0) << c.code;
  }
}

TEST_F(TextReadersTest, CallinfoBbsOf30LinesHasNode1AndNoExtras) {
  std::string full = ReaderFixture("callinfo_bbs/typical.bbs");
  size_t end = 0;
  for (int i = 0; i < 30; ++i) end = full.find("\r\n", end) + 2;
  ReadAs("CALLINFO.BBS", full.substr(0, end));
  EXPECT_EQ(State().NodeNumber, 1);
  EXPECT_EQ(State().ErrorCorrected, kFalse);
  EXPECT_EQ(State().LockedSpeed, "");
  EXPECT_EQ(State().ModemConnectText, "");

  State() = DoorState{};
  ReadAs("CALLINFO.BBS", Lines(36, {{29, "COM1"}, {35, "0"}}));
  EXPECT_EQ(State().NodeNumber, 1) << "node 0 becomes 1";
}

TEST_F(TextReadersTest, ChainTxtTypical) {
  ReadFixtureAs("chain_txt/typical.txt", "CHAIN.TXT");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindChainTxt);
  EXPECT_EQ(s.UserRecord, 12);
  EXPECT_EQ(s.UserAlias, "CHUCK");
  EXPECT_EQ(s.UserName, "CHARLES DAY");
  EXPECT_EQ(s.UserFirstName, "CHARLES");
  // CHAIN.TXT dates keep their slashes, unlike the last-call dates of DOOR.SYS and CALLINFO.BBS,
  // which come out with dashes. Code that compares dates has to allow for both.
  EXPECT_EQ(s.LastCallDate, "12/19/93");
  EXPECT_EQ(s.PageLength, 23);
  EXPECT_EQ(s.SecurityLevel, 60);
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.TimeLeftAtEntry, 60);
  EXPECT_EQ(s.BaudText, "2400");
  EXPECT_EQ(s.ConnectSpeed, "2400");
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.BbsName, "THE GATE BBS");
  EXPECT_EQ(s.LogonSeconds, 40500);
  EXPECT_EQ(s.LogonTime, "11:15");  // derived from the seconds since midnight
  // 40500 seconds since midnight are 675 minutes, which is 11 hours and 15 minutes.
  EXPECT_EQ(s.LogonMinute, 675);
  EXPECT_EQ(s.MinutesUsed, 5);
  EXPECT_EQ(s.TotalUploadK, 64);
  EXPECT_EQ(s.TotalUploads, 3);
  EXPECT_EQ(s.TotalDownloadK, 512);
  EXPECT_EQ(s.TotalDownloads, 9);
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.LocalMode, 0);
}

// WWIV's CHAIN.TXT: gold space-padded to ten (%10.2f), the seconds left as
// "%8ld.00", LF line ends but CR LF on line 20.
TEST_F(TextReadersTest, ChainTxtAsWwivWritesIt) {
  ReadFixtureAs("chain_txt/wwiv.txt", "CHAIN.TXT");
  const DoorState& s = State();
  EXPECT_EQ(s.UserRecord, 1);
  EXPECT_EQ(s.UserAlias, "ANNIE");
  EXPECT_EQ(s.UserName, "Ann Lee");
  EXPECT_EQ(s.LastCallDate, "04/01/26");
  EXPECT_EQ(s.PageLength, 25);
  EXPECT_EQ(s.SecurityLevel, 10);
  EXPECT_EQ(s.UserAnsi, kTrue);
  // The leading blanks and the ".00" must not spoil the number: 2700 seconds / 60 = 45 minutes.
  EXPECT_EQ(s.TimeLeftAtEntry, 45) << "\"    2700.00\" seconds";
  EXPECT_EQ(s.BaudText, "38400") << "line 20 ends CR LF";
  EXPECT_EQ(s.ConnectSpeed, "38400");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.BbsName, "Test BBS");
  EXPECT_EQ(s.LogonSeconds, 36900);
  // 36900 seconds are 10 hours (36000) and 15 minutes (900).
  EXPECT_EQ(s.LogonTime, "10:15");
  EXPECT_EQ(s.MinutesUsed, 5);
  EXPECT_EQ(s.TotalUploadK, 64);
  EXPECT_EQ(s.TotalUploads, 3);
  EXPECT_EQ(s.TotalDownloadK, 512);
  EXPECT_EQ(s.TotalDownloads, 9);
  EXPECT_EQ(s.LocalMode, 0);
}

// WWIV's DOOR.SYS: LF line ends, line 1 "COM1" with no colon, a remote call
// on port 1.
TEST_F(TextReadersTest, DoorSysAsWwivWritesIt) {
  ReadFixtureAs("door_sys/wwiv.sys", "DOOR.SYS");
  const DoorState& s = State();
  EXPECT_EQ(s.ComPortText, "COM1");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.ConnectSpeed, "38400");
  EXPECT_EQ(s.LocalMode, 0);
  EXPECT_EQ(s.UserName, "Ann Lee");
  EXPECT_EQ(s.DataPhone, "Ann Lee") << "WWIV writes the real name on line 13";
  EXPECT_EQ(s.SecurityLevel, 10);
  EXPECT_EQ(s.TimeLeftAtEntry, 44);
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.NodeNumber, 1);
  const struct {
    const char* line1;
    int16_t port;
  } ports[] = {{"COM1", 1}, {"COM2", 2}, {"COM15", 15}, {"COM0", 0}, {"COM16", 0}};
  // Repeats the bounds of the port rule, 1 to 15, with files of 52 lines, where the port rule test
  // uses files of two lines.
  for (const auto& c : ports) {
    State() = DoorState{};
    ReadAs("DOOR.SYS", Lines(52, {{1, c.line1}, {2, "38400"}}));
    EXPECT_EQ(State().ComPort, c.port) << c.line1;
  }
}

TEST_F(TextReadersTest, ChainTxtLocalSpeedAndLogonSeconds) {
  struct Case {
    const char* line20;
    const char* line24;
    const char* speed;
    const char* logon;
  } cases[] = {
      {"KB", "0", "LOCAL", "00:00"},
      {"2400", "86399", "2400", "23:59"},
      {"9600", "-5", "9600", "12:00"},  // no logon time: the clock
      {"9600", "999999", "9600", "12:00"},
      {"9600", "", "9600", "12:00"},  // a file without line 24 gives no logon time
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs("CHAIN.TXT", Lines(29, {{20, c.line20}, {24, c.line24}}));
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.line20;
    EXPECT_EQ(State().LogonTime, c.logon) << c.line24;
  }
}

TEST_F(TextReadersTest, DorinfoDefTypical) {
  ReadFixtureAs("dorinfo_def/typical.def", "DORINFO2.DEF");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindDorinfoDef);
  EXPECT_EQ(s.BbsName, "THE GATE BBS");
  EXPECT_EQ(s.DorinfoSysopFirst, "SAM");
  EXPECT_EQ(s.DorinfoSysopLast, "SYSOP");
  EXPECT_EQ(s.ComPortText, "COM1");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.BaudText, "9600 BAUD,N,8,1");
  EXPECT_EQ(s.ConnectSpeed, "9600");
  EXPECT_EQ(s.LockedSpeed, "9600");
  EXPECT_EQ(s.RecordLockingText, "-1");
  EXPECT_EQ(s.UserFirstName, "DAVE");
  EXPECT_EQ(s.UserLastName, "DAVIS");
  EXPECT_EQ(s.UserName, "DAVE DAVIS");
  EXPECT_EQ(s.UserCity, "RENO, NV");
  EXPECT_EQ(s.GraphicsText, "1");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.SecurityLevel, 30);
  EXPECT_EQ(s.TimeLeftAtEntry, 50);
  EXPECT_EQ(s.DorinfoLine13, "line13");
  // The node number comes from the digit in the file name DORINFO2.DEF, not from a line of the
  // file.
  EXPECT_EQ(s.NodeNumber, 2);
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.LogonTime, "12:00");
  EXPECT_EQ(s.LogonMinute, 720);
  // None of the thirteen lines gives a call count or a last-call date, so 1 and "01-01-80" are
  // fixed values. The date is not the clock's, which stands at 1993; the TRIBBS.SYS test expects
  // the same pair.
  EXPECT_EQ(s.TimesOn, 1);
  EXPECT_EQ(s.LastCallDate, "01-01-80");
}

TEST_F(TextReadersTest, DorinfoDefNodeFromTheNameAndSpeedFromLine5) {
  struct Case {
    const char* name;
    const char* line4;
    const char* line5;
    int16_t node;
    const char* speed;
  } cases[] = {
      {"DORINFO3.DEF", "COM1", "2400 BAUD", 3, "2400"},
      {"DORINFO0.DEF", "COM1", "2400 BAUD", 1, "2400"},
      {"DORINFO9.DEF", "COM0", "2400 BAUD", 9, "LOCAL"},
      {"DORINFOA.DEF", "COM1", "2400", 1, ""},  // no blank: the speed stays empty
      {"DORINFO.DEF", "COM2", "0 BAUD", 1, "0"},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs(c.name, Lines(13, {{4, c.line4}, {5, c.line5}, {10, "0"}}));
    EXPECT_EQ(State().NodeNumber, c.node) << c.name;
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.name;
    EXPECT_EQ(State().LockedSpeed, c.speed) << c.name;
    EXPECT_EQ(State().UserAnsi, kFalse) << c.name;
  }
}

TEST_F(TextReadersTest, SfdoorsDatTypical) {
  ReadFixtureAs("sfdoors_dat/typical.dat", "SFDOORS.DAT");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindSfdoorsDat);
  EXPECT_EQ(s.UserRecord, 33);
  EXPECT_EQ(s.UserName, "ERIN EVANS");
  EXPECT_EQ(s.Password, "SECRET");
  EXPECT_EQ(s.UserFirstName, "ERIN");
  EXPECT_EQ(s.ConnectSpeed, "14400");
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.TimeLeftAtEntry, 46);
  EXPECT_EQ(s.CurrentSeconds, 43200);
  EXPECT_EQ(s.BbsHomeDir, "C:\\SF\\");
  EXPECT_EQ(s.AnsiText, "TRUE");
  EXPECT_EQ(s.AnsiDetected, kTrue);
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.SecurityLevel, 35);
  EXPECT_EQ(s.TotalUploads, 8);
  EXPECT_EQ(s.TotalDownloads, 21);
  EXPECT_EQ(s.TimeAllowed, 90);
  EXPECT_EQ(s.LogonSeconds, 33900);
  // 33900 seconds are 9 hours (32400) and 25 minutes (1500). The hour has no leading zero in this
  // format, whereas CHAIN.TXT gives "00:00" for midnight.
  EXPECT_EQ(s.LogonTime, "9:25");
  EXPECT_EQ(s.LogonMinute, 720) << "the clock reading, not line 15";
  EXPECT_EQ(s.SfdoorsLine16, "l16");
  EXPECT_EQ(s.SfdoorsLine17, "l17");
  EXPECT_EQ(s.SfdoorsLine18, "l18");
  EXPECT_EQ(s.SfdoorsLine19, "l19");
  EXPECT_EQ(s.SfdoorsLine20, "l20");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.SfdoorsLine22, "l22");
  EXPECT_EQ(s.SfdoorsLine23, "l23");
  EXPECT_EQ(s.NodeNumber, 5);
  EXPECT_EQ(s.SfdoorsLine25, 777);
  EXPECT_EQ(s.FilesDownloadedToday, 2);
  EXPECT_EQ(s.DailyDownloadLimit, 10);
  EXPECT_EQ(s.DailyDownloadK, 300);
  EXPECT_EQ(s.TotalUploadK, 100);
  EXPECT_EQ(s.TotalDownloadK, 900);
  EXPECT_EQ(s.HomePhone, "702-555-0147");
  EXPECT_EQ(s.UserCity, "LAS VEGAS, NV");
  EXPECT_EQ(s.DorinfoLine13, "l33");
  EXPECT_EQ(s.DisplayOn, kTrue);
  // This format takes the last-call date from the fake clock, 21 December 1993, where DORINFO and
  // TRIBBS.SYS give "01-01-80".
  EXPECT_EQ(s.LastCallDate, "12-21-93");
  EXPECT_EQ(s.TimesOn, 1);
}

// Hour and minute are written as plain numbers: 32700 seconds are 9 hours and 300 seconds, so
// "9:5". A speed line that is "0", empty or not a number makes the call local, so "x" behaves like
// "0".
TEST_F(TextReadersTest, SfdoorsDatLogonTimeHasNoLeadingZerosAndSpeed0IsLocal) {
  struct Case {
    const char* line5;
    const char* line15;
    const char* speed;
    const char* logon;
  } cases[] = {
      {"0", "32700", "LOCAL", "9:5"},  // 9:05
      {"2400", "0", "2400", "0:0"},
      {"", "86399", "LOCAL", "23:59"},
      {"x", "36000", "LOCAL", "10:0"},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs("SFDOORS.DAT", Lines(32, {{5, c.line5}, {10, "false"}, {15, c.line15}}));
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.line5;
    EXPECT_EQ(State().LogonTime, c.logon) << c.line15;
    EXPECT_EQ(State().AnsiDetected, kFalse);
    EXPECT_EQ(State().DorinfoLine13, "");
  }
}

TEST_F(TextReadersTest, TribbsSysTypicalKeepsItsBlanks) {
  ReadFixtureAs("tribbs_sys/typical.sys", "TRIBBS.SYS");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindTribbsSys);
  EXPECT_EQ(s.UserRecord, 21);
  EXPECT_EQ(s.UserName, " HANK HILL ");
  EXPECT_EQ(s.UserFirstName, "");  // the text before the first blank
  // Trailing blanks are part of the value in this format, so the password and the name must be
  // compared untrimmed.
  EXPECT_EQ(s.Password, "PROPANE ");
  EXPECT_EQ(s.SecurityLevel, 30);
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.AnsiDetected, kTrue);
  // Detected ANSI support and the user's own setting are separate here: the first is true and the
  // second false for the same caller. In the SFDOORS.DAT test both are true.
  EXPECT_EQ(s.UserAnsi, kFalse);
  EXPECT_EQ(s.TimeLeftAtEntry, 55);
  EXPECT_EQ(s.HomePhone, "214-555-0123");
  EXPECT_EQ(s.UserCity, "ARLEN, TX");
  EXPECT_EQ(s.UserBirthDate, "01/01/55");
  EXPECT_EQ(s.NodeNumber, 2);
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.ConnectSpeed, "9600");
  EXPECT_EQ(s.LockedSpeed, "19200");
  EXPECT_EQ(s.RtsCtsText, "Y");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.BbsName, "STRICKLAND BBS");
  EXPECT_EQ(s.SysopName, "BUCK STRICKLAND");
  EXPECT_EQ(s.SysopFirstName, "BUCK");
  EXPECT_EQ(s.SysopLastName, "STRICKLAND");
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.LogonTime, "12:00");
  EXPECT_EQ(s.TimesOn, 1);
  EXPECT_EQ(s.LastCallDate, "01-01-80");
}

// A locked speed of 0 copies the connect speed after zero has already become "LOCAL". With "0" and
// "0" both end as "LOCAL"; copying first would leave "0" as the locked speed. A locked speed that
// is not zero stands by itself, even for a local call.
TEST_F(TextReadersTest, TribbsSysSpeedZeroIsLocalAndLockedZeroCopiesIt) {
  struct Case {
    const char* line13;
    const char* line14;
    const char* speed;
    const char* locked;
  } cases[] = {
      {"0", "0", "LOCAL", "LOCAL"},
      {"2400", "0", "2400", "2400"},
      {"0", "38400", "LOCAL", "38400"},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs("TRIBBS.SYS", Lines(18, {{2, "JO"}, {13, c.line13}, {14, c.line14}}));
    EXPECT_EQ(State().ConnectSpeed, c.speed);
    EXPECT_EQ(State().LockedSpeed, c.locked);
    EXPECT_EQ(State().UserFirstName, "") << "a one-word name gives no first name";
  }
}

TEST_F(TextReadersTest, GtuserBbsTypical) {
  ReadFixtureAs("gtuser_bbs/typical.bbs", "GTUSER.BBS");
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindGtuserBbs);
  EXPECT_EQ(s.SecurityLevel, 51);  // "B"
  EXPECT_EQ(s.UserFirstName, "GREG");
  EXPECT_EQ(s.UserLastName, "GRANT");
  EXPECT_EQ(s.UserName, "GREG GRANT");
  EXPECT_EQ(s.LockedSpeed, "19200");
  EXPECT_EQ(s.ConnectSpeed, "2400");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.LastCallDate, "12-20-93");
  EXPECT_EQ(s.LogonTime, "11:30");
  EXPECT_EQ(s.LogonMinute, 690);
  EXPECT_EQ(s.TimeLeftAtEntry, 45 - 30);  // the smaller limit less the minutes since logon
  EXPECT_EQ(s.DisplayOn, kTrue);
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.NodeNumber, 1);
}

// Levels fall as the characters rise: '0' to '9' give 62 to 53, 'A' to 'Z' give 52 to 27, and 'a'
// to 'z' give 26 to 1. 'B' is thus 52 - 1 = 51, as in the typical file. The rows outside these
// ranges give 63.
TEST(GtuserSecurityLevel, FirstCharacterTable) {
  struct Case {
    char first;
    int32_t level;
  } cases[] = {{'0', 62}, {'9', 53}, {'A', 52}, {'Z', 27},   {'a', 26},
               {'z', 1},  {'#', 63}, {' ', 63}, {'\xff', 63}};
  for (const Case& c : cases) {
    // Where char is signed, '\xff' is a negative value; the cast turns it into 255 before the
    // call.
    EXPECT_EQ(GtuserSecurityLevel(static_cast<unsigned char>(c.first)), c.level) << c.first;
  }
}

// The file is one line of fields parted by blanks: level character, first name, last name, a field
// not checked here, speed, graphics, date, two time limits and the logon time. A last name of ";"
// becomes a single blank. "38400,LOCAL" splits at the comma into locked and connect speed. The
// time left is the smaller limit less the minutes since logon: 20 and 90 with a logon at 11:50
// give 20 - 10 = 10 at 12:00.
TEST_F(TextReadersTest, GtuserBbsFieldScan) {
  struct Case {
    const char* line;
    const char* first;
    const char* last;
    const char* connect;
    const char* locked;
    const char* date;
    int16_t time_left;
  } cases[] = {
      {"z ANN ; x 9600 MONO 12-01-93 30 40 12:00", "ANN", " ", "9600", "", "12-01-93", 30},
      {"5 AL BE x LOCAL ANSI 12-01-93 20 90 11:50", "AL", "BE", "LOCAL", "", "12-01-93", 10},
      {"5 AL BE x 38400,LOCAL NONE 1-1-94 50 60 12:00", "AL", "BE", "LOCAL", "38400", "1-1-94", 50},
      // a doubled blank before the date is skipped
      {"A B C x 2400 ANSI  12-01-93 30 40 12:00", "B", "C", "2400", "", "12-01-93", 30},
      {"A JOE", "JOE", "", "", "", "", 0},  // fewer fields: the missing ones are empty
      {"", "", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    ReadAs("GTUSER.BBS", std::string(c.line) + "\r\n");
    EXPECT_EQ(State().UserFirstName, c.first) << c.line;
    EXPECT_EQ(State().UserLastName, c.last) << c.line;
    EXPECT_EQ(State().ConnectSpeed, c.connect) << c.line;
    EXPECT_EQ(State().LockedSpeed, c.locked) << c.line;
    EXPECT_EQ(State().LastCallDate, c.date) << c.line;
    // Rows without limits and a logon time, "A JOE" and the empty line, are shorter than this, so
    // their time_left column is not compared.
    if (std::string(c.line).size() > 20) {
      EXPECT_EQ(State().TimeLeftAtEntry, c.time_left) << c.line;
    }
  }
}

// Short, empty, binary and enormous files never crash a reader: missing lines
// read as empty, numbers as 0.
TEST_F(TextReadersTest, OddFilesNeverBreakAReader) {
  std::string binary;
  // 37 is odd, so 256 steps in a row run through all byte values. Ctrl-Z (26) falls at i = 35,
  // since 35 * 37 + 11 = 1306 = 5 * 256 + 26, and the first NUL at i = 145. Changing either number
  // can move a NUL in front of the Ctrl-Z, and the text would then belong with the refused
  // contents below.
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 37 + 11) % 256));
  std::string huge_line(200 * 1024, '9');
  // The bytes above hold a Ctrl-Z before their first NUL: DOS text ends
  // there, and what comes before it is read as lines.
  const std::string contents[] = {"", "\r\n", "\n\n\n", binary, huge_line, "COM1\r"};
  const char* names[] = {"DOOR.SYS",    "CALLINFO.BBS", "CHAIN.TXT",  "DORINFO1.DEF",
                         "SFDOORS.DAT", "GTUSER.BBS",   "TRIBBS.SYS", "USERINFO.DAT"};
  Write("DOOR.SYS", "");
  for (const char* name : names) {
    for (const std::string& content : contents) {
      State() = DoorState{};
      ReadAs(name, content);
      // The kind follows from the file name alone and must be set even when the file is empty or
      // holds nothing readable.
      EXPECT_EQ(State().DropFileKind, DropFileKindForPath(name)) << name;
      EXPECT_TRUE(State().LocalMode == 0 || State().LocalMode == 1);
    }
    // Binary bytes are no drop file of a text kind: the door stops with
    // "Bad File Mode" before it takes anything from them.
    for (const std::string& content :
         {std::string("COM1\r\n\0\x02", 8) + binary, std::string(500, '\0')}) {
      State() = DoorState{};
      // Removes the report of the previous round; otherwise its error 54 would satisfy the check
      // below even if this round wrote none. Removing a file that does not exist is no error, so
      // the first round needs no special case.
      std::filesystem::remove(dir_.path() / "LINTEL.ERR");
      // For USERINFO.DAT the same bytes also go into DOOR.SYS, so the error is expected with both
      // files binary. Other names get an empty DOOR.SYS, which ReadAs then overwrites when the
      // name is DOOR.SYS itself. This write therefore has to come before the read.
      Write("DOOR.SYS", std::string_view(name) == "USERINFO.DAT" ? content : "");
      gatepass::testing::ExpectProgramEnd([&] { ReadAs(name, content); });
      EXPECT_NE(dir_.Read("LINTEL.ERR").find("ERROR #  54 "), std::string::npos) << name;
      EXPECT_TRUE(State().UserName.empty()) << name;
    }
  }
  State() = DoorState{};
  ReadAs("DOOR.SYS", CrLfLines({"COM1", "2400", "8", "1", "2400", "Y", "N", "N", "N",
                                std::string(70000, 'N')}));
  EXPECT_EQ(State().UserName.size(), 70000u) << "lines of 64 KiB and more are kept whole";
  State() = DoorState{};
  // Numbers too large for their field stop at its limit and do not wrap: 99999999999 becomes the
  // 32-bit maximum for the security level, and -99999 the 16-bit minimum for the time left.
  ReadAs("DOOR.SYS", Lines(19, {{1, "COM1"}, {15, "99999999999"}, {19, "-99999"}}));
  EXPECT_EQ(State().SecurityLevel, 2147483647);
  EXPECT_EQ(State().TimeLeftAtEntry, -32768);
}

}  // namespace
}  // namespace gatepass::dropfile
