/*
 * Checks how a drop file is found, read and completed: the end of the path picks a reader, the
 * reader fills the DoorState record behind State(), and a last step derives the first name and the
 * local flag. The failure tests let ReadDropFile end the program and then look at the fake screen,
 * the fake clock and LINTEL.ERR in the test directory. State() outlives a single reading, so the
 * loops here reset it before each case and set the path or fields afterwards.
 */
#include "src/dropfile/read_drop_file.h"

#include <gtest/gtest.h>

#include <deque>

#include "src/console/cell_screen.h"
#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "tests/dropfile/read_test_support.h"

namespace gatepass::dropfile {
namespace {

using testing::ReaderTest;

// The match needs no path separator before the name, so XUSERS.SYS counts as USERS.SYS. DORINFO is
// looked for within the last 12 characters, whatever the extension: DORINFO1.BAK matches, while
// C:\DORINFO\X\USER.DEF leaves just O\X\USER.DEF to search and does not.
TEST(DropFileKindForPath, TheEndOfThePathChoosesTheReaderInOrder) {
  struct Case {
    const char* path;
    int16_t kind;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kKindPcboardSys},
      {"C:\\PCB\\USERS.SYS", kKindUsersSys},
      {"C:\\WC\\DOOR.SYS", kKindDoorSys},
      {"C:\\WILDCAT\\CALLINFO.BBS", kKindCallinfoBbs},
      {"C:\\WWIV\\CHAIN.TXT", kKindChainTxt},
      {"C:\\RA\\DORINFO1.DEF", kKindDorinfoDef},
      {"C:\\RA\\DORINFO2.DEF", kKindDorinfoDef},
      {"DORINFO.DEF", kKindDorinfoDef},  // shorter than 12: the whole name counts
      {"C:\\RA\\DORINFO1.BAK", kKindDorinfoDef},
      {"C:\\SF\\SFDOORS.DAT", kKindSfdoorsDat},
      {"C:\\MB\\USERINFO.DAT", kKindUserinfoDat},
      {"C:\\GT\\GTUSER.BBS", kKindGtuserBbs},
      {"C:\\TRI\\TRIBBS.SYS", kKindTribbsSys},
      {"C:\\PCB\\XUSERS.SYS", kKindUsersSys},
      {"C:\\PCB\\PCBOARD.DAT", kKindNone},
      {"C:\\PCB\\pcboard.sys", kKindNone},  // exact: the path is already upper case
      {"C:\\DORINFO\\X\\USER.DEF", kKindNone},
      {"", kKindNone},
      {"SYS", kKindNone},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindForPath(c.path), c.kind) << c.path;
}

// The first name is the text before the first blank, filled in when the reader left it empty: JACK
// survives beside JOHN SMITH. A name with a leading blank gives an empty result. The speed must
// equal LOCAL exactly, so a trailing blank already makes the run remote.
TEST_F(ReaderTest, CompletionTakesTheFirstNameAndDecidesTheLocalRun) {
  struct Case {
    const char* user_name;
    const char* first_name;
    const char* speed;
    const char* want_first;
    int16_t want_local;
  } cases[] = {
      {"JOHN SMITH", "", "2400", "JOHN", 0}, {"JOHN SMITH", "JACK", "LOCAL", "JACK", 1},
      {"CHER", "", "LOCAL", "", 1},    // one word: no first name
      {"A B C", "", "local", "A", 0},  // case-sensitive
      {" LEADING", "", "LOCAL ", "", 0},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    State().UserName = c.user_name;
    State().UserFirstName = c.first_name;
    State().ConnectSpeed = c.speed;
    // Starting from 1 makes the cases that expect 0 prove that the step clears the flag and does
    // not merely leave it alone.
    State().LocalMode = 1;
    CompleteDropFileRecord();
    EXPECT_EQ(State().UserFirstName, c.want_first) << c.user_name;
    EXPECT_EQ(State().LocalMode, c.want_local) << c.speed;
  }
}

TEST_F(ReaderTest, ReadDropFileRunsTheReaderThenTheCompletionStep) {
  Write("DOOR.SYS", "COM0\r\n2400\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nBOB JONES\r\n");
  UseDropFile("DOOR.SYS");
  ReadDropFile(nullptr);
  EXPECT_EQ(State().DropFileKind, kKindDoorSys);
  EXPECT_EQ(State().ConnectSpeed, "LOCAL");
  EXPECT_EQ(State().LocalMode, 1);
  EXPECT_EQ(State().UserFirstName, "BOB");
}

TEST_F(ReaderTest, AMissingDropFileShowsTheScreenAndReportsError53AtTheReadersLocation) {
  struct Case {
    const char* path;
    int16_t location;
  } cases[] = {
      {"CALLINFO.BBS", 20}, {"DOOR.SYS", 30},   {"DORINFO1.DEF", 40}, {"GTUSER.BBS", 45},
      {"PCBOARD.SYS", 50},  {"TRIBBS.SYS", 73}, {"SFDOORS.DAT", 120}, {"CHAIN.TXT", 130},
      {"USERINFO.DAT", 30},  // its DOOR.SYS is read first
      {"DOOR32.SYS", 80},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    console::Screen().Reset();
    // The log of the case before has to go, because the checks below compare the very start and
    // end of the file.
    std::filesystem::remove(dir_.path() / "LINTEL.ERR");
    UseDropFile(c.path);
    gatepass::testing::ExpectProgramEnd(
        [] { ReadDropFile([] { return platform::Result<std::string>::Ok("2"); }); });
    // The clock is read after the program end because the error screen has already moved it on; a
    // reading taken before the call would be seconds behind the logged time.
    platform::DateTime now = platform_.clock.Now();
    // The classic line, then the drop file that was looked for.
    const std::string log = dir_.Read("LINTEL.ERR");
    const std::string classic = display::ErrorLogLine(53, c.location, now.month, now.day, now.year,
                                                      now.hour, now.minute, now.second) +
                                "\r\n";
    EXPECT_EQ(log.substr(0, classic.size()), classic) << c.path;
    const std::string cause =
        "    error 53 (File not found) at " + std::to_string(c.location) + ": ";
    // Just the fixed start of the second line is compared; the text after the colon varies with
    // the drop file.
    EXPECT_EQ(log.substr(classic.size(), cause.size()), cause) << c.path;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // The log is the sole entry left, so trying to open a missing drop file must not create one.
    EXPECT_EQ(Entries(), std::vector<std::string>{"LINTEL.ERR"}) << c.path;
  }
}

TEST_F(ReaderTest, TheMissingFileScreenStaysFourSecondsBeforeTheReport) {
  UseDropFile("C:\\NOWHERE\\DOOR.SYS");
  std::string row19;
  // The value -1 means that no wait has been seen yet. It lets the hook keep the first screen and
  // ignore later waits, by which time the error report has replaced it.
  int first_wait_ms = -1;
  int beeps = 0;
  uint8_t attr = 0;
  // Text left on row 3 gives the hook something that must be gone, which shows that the screen is
  // cleared before the message is drawn.
  console::Screen().Locate(3, 1);
  console::Screen().Print("left over");
  // The fatal-error report clears the screen: look at it during the first wait.
  platform_.clock.OnWait = [&](platform::ManualClock&, int timeout_ms) {
    if (first_wait_ms < 0) {
      first_wait_ms = timeout_ms;
      row19 = gatepass::testing::ScreenRow(19);
      attr = console::Screen().At(19, 20).attr;
      beeps = platform_.renderer.beeps;
      EXPECT_EQ(gatepass::testing::ScreenRow(3), std::string(80, ' ')) << "cleared first";
    }
    return false;
  };
  gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
  EXPECT_EQ(beeps, 1);
  // The message is 27 characters long and starts at index 19 of the row text, which is screen
  // column 20, the cell whose attribute the hook saved.
  EXPECT_EQ(row19.substr(19, 27), "Error reading System File!!");
  EXPECT_EQ(row19.substr(0, 19), std::string(19, ' '));
  EXPECT_EQ(attr, 12) << "light red on black";
  // The expected wait works out at about 3956 ms, slightly under four full seconds, with 5 ms
  // allowed either way.
  EXPECT_NEAR(first_wait_ms, 4000 * 18 / 18.2, 5);
}

TEST_F(ReaderTest, ANameOfNoSupportedKindShowsTheListAndEndsWithoutALog) {
  // No such file is written first: the name alone decides, so the outcome is the list of names and
  // not error 53.
  UseDropFile("C:\\BBS\\EXITINFO.BBS");
  int code = gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(platform_.renderer.beeps, 1);
  // An empty line, then the three lines from the left margin.
  const char* const want[] = {
      "",
      "Configuration error!  You must specify the path to one of the following:",
      "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
      "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS",
  };
  for (int row = 1; row <= 4; ++row) {
    std::string text = want[row - 1];
    EXPECT_EQ(gatepass::testing::ScreenRow(row), text + std::string(80 - text.size(), ' '))
        << "row " << row;
  }
  EXPECT_TRUE(Entries().empty());
  // The fake clock starts at 12:00:00, so this asks that the list stays up for at least two
  // seconds before the program ends.
  EXPECT_GE(platform::SecondsOfDay(platform_.clock.Now()), 12 * 3600 + 2);
}

// The reader takes DOOR.SYS first and lays USERINFO.DAT over it. Fields that both give end with
// the USERINFO.DAT value, and fields that it lacks, such as the city, keep what DOOR.SYS gave.
TEST_F(ReaderTest, UserinfoDatIsReadOverTheDoorSysBesideIt) {
  Copy("userinfo_dat/typical.dat", "MB/USERINFO.DAT");
  Copy("userinfo_dat/typical_door.sys", "MB/DOOR.SYS");
  UseDropFile("MB\\USERINFO.DAT");
  ReadDropFile(nullptr);
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindUserinfoDat);
  // Reading the neighbouring DOOR.SYS must not leave its path or its kind behind in the record.
  EXPECT_EQ(s.DropFilePath, "MB\\USERINFO.DAT");
  EXPECT_EQ(s.UserName, "FRANK FOSTER");  // USERINFO.DAT wins
  EXPECT_EQ(s.UserFirstName, "FRANK");
  EXPECT_EQ(s.SecurityLevel, 55);      // from DOOR.SYS
  EXPECT_EQ(s.UserCity, "TULSA, OK");  // from DOOR.SYS
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_EQ(s.ConnectSpeed, "2400");
  EXPECT_EQ(s.DataBitsText, "8N1");
  EXPECT_EQ(s.AnsiNgText, "NG");
  EXPECT_EQ(s.ErrorCorrected, kTrue);
  EXPECT_EQ(s.LogonStamp, "10:20 12-21-93");
  EXPECT_EQ(s.LogonTime, "10:20");
  // 10:20 is 10 * 60 + 20 = 620 minutes after midnight.
  EXPECT_EQ(s.LogonMinute, 620);
  EXPECT_EQ(s.CallinfoLine10, "uline7");
  EXPECT_EQ(s.TimeLeftAtEntry, 33);
  EXPECT_EQ(s.UserinfoLine9, "uline9");
  EXPECT_EQ(s.LastConference, 4);
  EXPECT_EQ(s.UserinfoLine11, 11);
  EXPECT_EQ(s.SecurityProfile, "NEWUSER");
  EXPECT_EQ(s.UserinfoLine13, 13);
  EXPECT_EQ(s.CallinfoLine36, "uline14");
  EXPECT_EQ(s.UserAlias, "FRANKIE");
  EXPECT_EQ(s.UserinfoLine16, "N");
  EXPECT_EQ(s.UserinfoLine17, 170000);
  EXPECT_EQ(s.UserinfoLine18, 180000);
  EXPECT_EQ(s.LastScanDate, "12-20-93");
  EXPECT_EQ(s.LocalMode, 0);
}

TEST_F(ReaderTest, UserinfoDatWithoutItsDoorSysReportsTheMissingDoorSys) {
  Copy("userinfo_dat/typical.dat", "USERINFO.DAT");
  UseDropFile("USERINFO.DAT");
  gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
  EXPECT_NE(dir_.Read("LINTEL.ERR").find("in Line 30 "), std::string::npos);
}

TEST_F(ReaderTest, UserinfoDatMissingBesideItsDoorSysIsReportedAtItsOwnLocation) {
  Copy("userinfo_dat/typical_door.sys", "MB/DOOR.SYS");
  UseDropFile("MB\\USERINFO.DAT");
  gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
  // Searching backwards from position 0 can match only at the start, so this checks that the log
  // begins with the text. Location 75 tells this case from a missing DOOR.SYS, which reports 30.
  EXPECT_EQ(dir_.Read("LINTEL.ERR").rfind("Lintel: ERROR #  53  in Line 75 ", 0), 0u)
      << dir_.Read("LINTEL.ERR");
  EXPECT_EQ(State().DropFilePath, "MB\\USERINFO.DAT");
  EXPECT_EQ(State().DropFileKind, kKindUserinfoDat);
}

// The port text keeps the line as it was written even when the number is corrected: "0" gives port
// 1 but text "0", and "COM3" does not start with a digit, so it also gives port 1.
TEST_F(ReaderTest, GtuserBbsTakesPortAndNodeFromConfigurationLines5And6) {
  Copy("gtuser_bbs/typical.bbs", "GTUSER.BBS");
  struct Case {
    std::vector<std::string> config;
    int16_t port;
    std::string port_text;
    int16_t node;
  } cases[] = {
      {{"2", "3"}, 2, "2", 3},
      {{"4"}, 4, "4", 1},
      {{}, 1, "", 1},            // configuration ends after line 4
      {{"0", "-2"}, 1, "0", 1},  // below 1 becomes 1
      {{"COM3", "x"}, 1, "COM3", 1},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    UseDropFile("GTUSER.BBS");
    std::deque<std::string> lines(c.config.begin(), c.config.end());
    int asked = 0;
    ReadDropFile([&] {
      ++asked;
      // Running out of lines is an ordinary case and not a fatal one: port and node fall back to
      // 1.
      if (lines.empty()) return platform::Result<std::string>::Fail(platform::kErrInputPastEnd);
      std::string line = lines.front();
      lines.pop_front();
      return platform::Result<std::string>::Ok(line);
    });
    EXPECT_EQ(State().ComPort, c.port);
    EXPECT_EQ(State().ComPortText, c.port_text);
    EXPECT_EQ(State().NodeNumber, c.node);
    EXPECT_EQ(State().DropFileKind, kKindGtuserBbs);
    EXPECT_LE(asked, 2);
    // With one configuration line the second request fails, yet it still counts, so the total is
    // 2. With none, the first failure must stop the reader from asking again.
    EXPECT_EQ(asked, c.config.empty() ? 1 : 2) << "line 6 only while the file lasts";
  }
}

}  // namespace
}  // namespace gatepass::dropfile
