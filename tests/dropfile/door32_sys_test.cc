// DOOR32.SYS: choosing it by name, reading its eleven lines, refusing a comm
// type or handle the door cannot use, and writing nothing back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/display/fatal_error.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text_readers.h"
#include "src/dropfile/write_back.h"
#include "tests/dropfile/read_test_support.h"

namespace gatepass::dropfile {
namespace {

using testing::CrLfLines;
using testing::ReaderFixture;

// The match is on the whole file name and on its exact case. A prefix or substring test would fail
// here: "DOOR32.SY" must give no kind, and DOOR.SYS inside a DOOR32 directory must stay a plain
// DOOR.SYS.
TEST(Door32SysKind, ChosenByItsNameAndNeverTakenForDoorSys) {
  struct Case {
    const char* path;
    int16_t kind;
  } cases[] = {
      {"C:\\MYSTIC\\TEMP1\\DOOR32.SYS", kKindDoor32Sys},
      {"DOOR32.SYS", kKindDoor32Sys},
      {"/srv/bbs/node1/DOOR32.SYS", kKindDoor32Sys},
      {"C:\\DOOR32\\DOOR.SYS", kKindDoorSys},  // the directory does not count
      {"C:\\DORINFO\\DOOR32.SYS", kKindDoor32Sys},
      {"C:\\BBS\\DOOR32.SY", kKindNone},
      {"C:\\BBS\\door32.sys", kKindNone},  // start-up upper-cases the path first
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindForPath(c.path), c.kind) << c.path;
}

// Each test drives the real reader over a file in the test directory and then looks at the shared
// State() record. Input the reader accepts goes through Read(); input that ends the program is
// written and read step by step, so that the end can be caught around ReadDropFile alone.
class Door32SysTest : public testing::ReaderTest {
 protected:
  // Stores the bytes under the one name that selects this reader, then runs it. Read() does not
  // clear State() itself, so a test that calls it once per row assigns DoorState{} first; a value
  // left from the row before could otherwise hide a field that was not set.
  void Read(std::string_view content) {
    Write("DOOR32.SYS", content);
    UseDropFile("DOOR32.SYS");
    ReadDropFile(nullptr);
  }
  // Lines 1 and 2 as given, the rest a telnet caller's.
  static std::string WithLine1And2(const std::string& comm, const std::string& handle) {
    // In file order: comm type, handle, speed, board name, user record, name, alias, security
    // level, time left, emulation, node.
    return CrLfLines({comm, handle, "19200", "BBS", "1", "A B", "AB", "10", "30", "1", "2"});
  }
};

TEST_F(Door32SysTest, TelnetCallerFillsTheRecord) {
  Read(ReaderFixture("door32_sys/telnet.sys"));
  const DoorState& s = State();
  EXPECT_EQ(s.DropFileKind, kKindDoor32Sys);
  EXPECT_EQ(s.Door32CommType, 2);
  EXPECT_EQ(s.Door32Handle, 7);
  EXPECT_EQ(s.BaudRateText, "38400");
  EXPECT_EQ(s.ConnectSpeed, "38400");
  // The port is 1 for a remote caller whatever the handle is: here the handle is 7 and the port
  // still 1. A local caller has port 0.
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.LocalMode, 0);
  EXPECT_EQ(s.BbsName, "Mystic BBS 1.12");
  EXPECT_EQ(s.UserRecord, 42);
  EXPECT_EQ(s.UserName, "Alice Walker");
  EXPECT_EQ(s.UserFirstName, "Alice");
  EXPECT_EQ(s.UserAlias, "ALLY");
  EXPECT_EQ(s.SecurityLevel, 55);
  EXPECT_EQ(s.TimeLeftAtEntry, 45);
  EXPECT_EQ(s.GraphicsText, "1");
  EXPECT_EQ(s.UserAnsi, kTrue);
  EXPECT_EQ(s.AnsiDetected, kTrue);
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_EQ(s.DisplayOn, kTrue);
  // The file has no line for the call count or the last call, so the reader has to supply values
  // of its own: 1 and 01-01-80.
  EXPECT_EQ(s.TimesOn, 1);
  EXPECT_EQ(s.LastCallDate, "01-01-80");
  EXPECT_EQ(s.LogonTime, "12:00");  // the clock: DOOR32.SYS has no logon time
  // Minutes since midnight, taken from the same clock reading as the text: 12 * 60 = 720.
  EXPECT_EQ(s.LogonMinute, 720);
}

TEST_F(Door32SysTest, LocalCallWithBareLineFeedsAndNoFinalLineEnd) {
  Read(ReaderFixture("door32_sys/local_lf.sys"));
  const DoorState& s = State();
  EXPECT_EQ(s.Door32CommType, 0);
  EXPECT_EQ(s.Door32Handle, -1);
  EXPECT_EQ(s.BaudRateText, "0");
  EXPECT_EQ(s.ConnectSpeed, "LOCAL");
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_EQ(s.LocalMode, 1);
  EXPECT_EQ(s.UserName, "Bob Brown");  // blanks at both ends removed
  EXPECT_EQ(s.SecurityLevel, 10);
  EXPECT_EQ(s.TimeLeftAtEntry, 90);
  EXPECT_EQ(s.UserAnsi, kFalse);
  EXPECT_EQ(s.AnsiDetected, kFalse);
  EXPECT_EQ(s.NodeNumber, 2) << "the last line has no line end";
}

TEST_F(Door32SysTest, EveryLineEndingGivesTheSameRecord) {
  // All eleven values differ, so a reader that splits wrongly, for example by counting CR LF as
  // two line ends, moves a value into a neighbouring field and fails a check below.
  const std::vector<std::string> lines = {"2",  "5",  "9600", "BBS", "3", "Ann Lee",
                                          "AL", "40", "25",   "4",   "6"};
  auto joined = [&lines](const std::string& end) {
    std::string text;
    for (const std::string& l : lines) text += l + end;
    return text;
  };
  std::string no_final_end = joined("\r\n");
  no_final_end.resize(no_final_end.size() - 2);
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", joined("\r\n")},
      {"LF", joined("\n")},
      {"no final line end", no_final_end},
      {"a twelfth empty line", joined("\r\n") + "\r\n"},
      {"mixed", "2\n5\r\n9600\nBBS\r\n3\nAnn Lee\r\nAL\n40\r\n25\n4\r\n6"},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    Read(c.text);
    const DoorState& s = State();
    EXPECT_EQ(s.Door32Handle, 5) << c.name;
    EXPECT_EQ(s.ConnectSpeed, "9600") << c.name;
    EXPECT_EQ(s.UserName, "Ann Lee") << c.name;
    EXPECT_EQ(s.UserAlias, "AL") << c.name;
    EXPECT_EQ(s.SecurityLevel, 40) << c.name;
    EXPECT_EQ(s.TimeLeftAtEntry, 25) << c.name;
    EXPECT_EQ(s.UserAnsi, kTrue) << c.name;
    EXPECT_EQ(s.NodeNumber, 6) << c.name;
  }
}

TEST_F(Door32SysTest, AShortFileLeavesTheMissingLinesEmpty) {
  struct Case {
    std::string text;
    int32_t handle;
    const char* speed;
    const char* name;
    int32_t level;
  } cases[] = {
      {"2\r\n4\r\n", 4, "", "", 0},  // a line, but no speed
      {"1\r\n3\r\n2400\r\nBBS\r\n9\r\nX Y\r\n", 3, "2400", "X Y", 0},
      {"2\r\n", 0, "", "", 0},  // no handle: the line decides
      {"0", 0, "LOCAL", "", 0},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    Read(c.text);
    const DoorState& s = State();
    EXPECT_EQ(s.Door32Handle, c.handle) << c.text;
    EXPECT_EQ(s.ConnectSpeed, c.speed) << c.text;
    EXPECT_EQ(s.UserName, c.name) << c.text;
    EXPECT_EQ(s.SecurityLevel, c.level) << c.text;
    EXPECT_EQ(s.TimeLeftAtEntry, 0) << c.text;
    EXPECT_EQ(s.UserAnsi, kFalse) << c.text;
    EXPECT_EQ(s.NodeNumber, 1) << "a missing node is node 1: " << c.text;
    EXPECT_EQ(s.DisplayOn, kTrue) << c.text;
  }
}

TEST_F(Door32SysTest, EmulationAboveAsciiIsAnAnsiTerminal) {
  struct Case {
    const char* line10;
    int16_t ansi;
  } cases[] = {
      {"0", kFalse}, {"1", kTrue},  {"2", kTrue},   {"3", kTrue}, {"4", kTrue},
      {"", kFalse},  {"X", kFalse}, {"-1", kFalse}, {"9", kTrue},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    Read(CrLfLines({"2", "5", "38400", "BBS", "1", "A B", "AB", "10", "30", c.line10, "1"}));
    EXPECT_EQ(State().UserAnsi, c.ansi) << c.line10;
    EXPECT_EQ(State().AnsiDetected, c.ansi) << c.line10;
    EXPECT_EQ(State().GraphicsText, c.line10);
  }
}

TEST_F(Door32SysTest, CommTypeDecidesLocalOrRemote) {
  struct Case {
    const char* comm;
    const char* speed;
    int16_t port;
    int16_t local;
  } cases[] = {
      {"0", "LOCAL", 0, 1},   {"1", "19200", 1, 0},  {"2", "19200", 1, 0},
      {" 2 ", "19200", 1, 0}, {"02", "19200", 1, 0},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    Read(WithLine1And2(c.comm, "5"));
    EXPECT_EQ(State().ConnectSpeed, c.speed) << c.comm;
    EXPECT_EQ(State().ComPort, c.port) << c.comm;
    EXPECT_EQ(State().LocalMode, c.local) << c.comm;
    EXPECT_EQ(State().BaudRateText, "19200") << c.comm;
  }
}

// -1 is the one negative number accepted, and it means no descriptor. An empty line reads as 0,
// not as -1.
TEST_F(Door32SysTest, TheHandleIsADescriptorNumberOrNone) {
  struct Case {
    const char* line2;
    int32_t handle;
  } cases[] = {{"-1", -1}, {"0", 0}, {"", 0}, {"-0", 0}, {" 12 ", 12}, {"1023", 1023}};
  for (const Case& c : cases) {
    State() = DoorState{};
    Read(WithLine1And2("2", c.line2));
    EXPECT_EQ(State().Door32Handle, c.handle) << c.line2;
  }
}

// A comm type or handle the door cannot use: the reason on standard error,
// "Device unavailable" at the reader's location, and nothing written.
TEST_F(Door32SysTest, AnUnusableCommTypeOrHandleEndsWithDeviceUnavailable) {
  // `says` need only occur somewhere in the message, so a row may give just the part that matters.
  // The row with 4294967301 guards the order of the checks: it is 2^32 + 5, and cut to 32 bits
  // before the range check it would pass as descriptor 5.
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {WithLine1And2("3", "5"),
       "line 1 is \"3\": the comm type must be 0 (local), 1 (serial) or 2"},
      {WithLine1And2("-1", "5"), "line 1 is \"-1\""},
      {WithLine1And2("telnet", "5"), "line 1 is \"telnet\""},
      {WithLine1And2("2x", "5"), "line 1 is \"2x\""},
      {WithLine1And2("99999999999999999999", "5"), "line 1 is \"99999999999999999999\""},
      {WithLine1And2("", "5"), "line 1 is empty"},
      {"", "line 1 is empty"},
      {WithLine1And2("2", "socket"), "line 2 is \"socket\": the handle must be a descriptor"},
      {WithLine1And2("2", "5.5"), "line 2 is \"5.5\""},
      {WithLine1And2("2", "-2"), "line 2 is \"-2\": no descriptor has that number"},
      {WithLine1And2("2", "4294967301"), "line 2 is \"4294967301\": no descriptor"},
      {WithLine1And2("2", "99999999999999999999999"), "no descriptor has that number"},
      // Control bytes show as escapes: the message cannot drive the sysop's terminal.
      {"\x01\x02\xff\x1b[2J garbage\r\n", "line 1 is \"\\x01\\x02\\xff\\x1b[2J garbage\""},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    // The log is compared whole further down, so a line from the row before must not be in it.
    std::filesystem::remove(dir_.path() / "LINTEL.ERR");
    Write("DOOR32.SYS", c.text);
    UseDropFile("DOOR32.SYS");
    ::testing::internal::CaptureStderr();
    // ReadDropFile does not return for these rows; the wrapper catches the end of the program so
    // that the loop can go on to check what was left behind.
    gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the program and file name.
    EXPECT_EQ(said.rfind("gatepass: DOOR32.SYS ", 0), 0u) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.back(), '\n');
    platform::DateTime now = platform_.clock.Now();
    // 68 is the error code for "Device unavailable" and 81 the location reported for this reader.
    EXPECT_EQ(dir_.Read("LINTEL.ERR"), display::ErrorLogLine(68, 81, now.month, now.day, now.year,
                                                             now.hour, now.minute, now.second) +
                                           "\r\n")
        << said;
    EXPECT_EQ(dir_.Read("DOOR32.SYS"), c.text) << "the drop file stays as the board wrote it";
    // The whole directory is compared, so a stray temporary or backup file fails the test too.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"DOOR32.SYS", "LINTEL.ERR"}));
  }
}

// Line 9 is minutes unless GATEPASS_DOOR32_TIME says seconds (WWIV writes 60
// times the minutes there). WWIV's own file: comm type 0, the socket on line 2.
TEST_F(Door32SysTest, Line9IsReadInTheUnitTheSettingNames) {
  // Seconds are divided by 60 and the rest dropped: 2640 and 2699 both give 44, and 59 gives 0.
  // 99999999 seconds would be 1666666 minutes, more than the 16-bit field holds, so it stops at
  // 32767. Unset, empty and "minutes" all mean minutes.
  struct Case {
    const char* setting;  // nullptr: unset
    const char* line9;
    int16_t minutes;
    bool in_seconds;
  } cases[] = {
      {nullptr, "2640", 2640, false}, {"minutes", "45", 45, false},
      {"", "45", 45, false},          {"seconds", "2640", 44, true},
      {"seconds", "2699", 44, true},  {"seconds", "59", 0, true},
      {"seconds", "", 0, true},       {"seconds", "99999999", 32767, true},
  };
  for (const Case& c : cases) {
    State() = DoorState{};
    if (c.setting == nullptr) {
      ::unsetenv("GATEPASS_DOOR32_TIME");
    } else {
      ::setenv("GATEPASS_DOOR32_TIME", c.setting, 1);
    }
    Read(CrLfLines({"2", "5", "38400", "BBS", "1", "A B", "AB", "10", c.line9, "1", "1"}));
    EXPECT_EQ(State().TimeLeftAtEntry, c.minutes) << c.line9;
    EXPECT_EQ(State().Door32TimeInSeconds, c.in_seconds) << c.line9;
    EXPECT_EQ(State().Door32TimeText, c.line9);
  }
  ::setenv("GATEPASS_DOOR32_TIME", "seconds", 1);
  State() = DoorState{};
  Read(ReaderFixture("door32_sys/wwiv.sys"));
  ::unsetenv("GATEPASS_DOOR32_TIME");
  const DoorState& s = State();
  EXPECT_EQ(s.TimeLeftAtEntry, 44);
  EXPECT_EQ(s.Door32CommType, 0);
  // The handle survives although the caller counts as local, since this board puts its socket
  // there under comm type 0.
  EXPECT_EQ(s.Door32Handle, 7);
  EXPECT_EQ(s.ConnectSpeed, "LOCAL") << "comm type 0 is local until GATEPASS_LINE says otherwise";
  EXPECT_EQ(s.BbsName, "WWIV 5.9.0");
  EXPECT_EQ(s.UserName, "Ann Lee");
  EXPECT_EQ(s.UserAlias, "ANNIE");
  EXPECT_EQ(s.SecurityLevel, 10);
  EXPECT_EQ(s.NodeNumber, 1);
}

// The setting must match exactly, case included: "Seconds" is refused and not taken for "seconds".
// The drop file itself is good here, so the setting alone ends the run.
TEST_F(Door32SysTest, AnUnknownTimeUnitIsNamedAndEndsWithDeviceUnavailable) {
  for (const char* unit : {"secs", "Seconds", "60"}) {
    State() = DoorState{};
    ::setenv("GATEPASS_DOOR32_TIME", unit, 1);
    Write("DOOR32.SYS", WithLine1And2("2", "5"));
    UseDropFile("DOOR32.SYS");
    ::testing::internal::CaptureStderr();
    gatepass::testing::ExpectProgramEnd([] { ReadDropFile(nullptr); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::unsetenv("GATEPASS_DOOR32_TIME");
    EXPECT_NE(said.find(std::string("GATEPASS_DOOR32_TIME=\"") + unit +
                        "\" is neither minutes nor seconds"),
              std::string::npos)
        << said;
    EXPECT_NE(dir_.Read("LINTEL.ERR").find(" 68 "), std::string::npos) << dir_.Read("LINTEL.ERR");
  }
}

// Nothing goes back into DOOR32.SYS, not even a log-off, and the sysop sees
// no error screen for it.
TEST_F(Door32SysTest, WriteBackLeavesTheFileAsTheBoardWroteIt) {
  const std::string board = ReaderFixture("door32_sys/telnet.sys");
  Read(board);
  for (int16_t log_off : {0, 1}) {
    console::Screen().Reset();
    // These values differ from the level 55 and 45 minutes the reader took from the file, so a
    // write-back of either would change its bytes.
    State().SecurityLevel = 99;
    State().MinutesLeft = 3;
    State().LogOffRequested = log_off;
    const platform::DateTime before = platform_.clock.Now();
    WriteBackDropFile();
    EXPECT_EQ(dir_.Read("DOOR32.SYS"), board);
    EXPECT_EQ(Entries(), std::vector<std::string>{"DOOR32.SYS"});
    EXPECT_EQ(gatepass::testing::ScreenRow(20), std::string(80, ' '));
    EXPECT_EQ(platform::SecondsOfDay(platform_.clock.Now()), platform::SecondsOfDay(before))
        << "no four-second error wait";
  }
}

// The status line shows a DOOR32.SYS caller like any other: node, speed and
// name, no PCBoard sysop flag, "G" for the terminal the board reported.
TEST_F(Door32SysTest, TheStatusLineShowsTheCaller) {
  Read(ReaderFixture("door32_sys/telnet.sys"));
  // The flag is set on purpose: the blank expected in its column then shows that this kind of drop
  // file suppresses it, not that there was nothing to show.
  State().SysopFlag = "X";
  State().ProgramName = "Gatepass";
  display::DrawStatusLine();
  // Screen rows count from 1 but the strings from 0, so top[73] is column 74 and the clock fills
  // columns 75 to 79.
  const std::string top = gatepass::testing::ScreenRow(24);
  const std::string bottom = gatepass::testing::ScreenRow(25);
  EXPECT_EQ(top.substr(0, 24), "3 (38400) Alice Walker  ");
  EXPECT_EQ(top[73], ' ') << "the sysop flag belongs to the PCBoard kinds";
  EXPECT_EQ(top.substr(74, 5), "12:00");
  EXPECT_EQ(bottom.substr(0, 15), "G (01-01-80)  S");
  EXPECT_NE(bottom.find("Sec(0)=55"), std::string::npos) << bottom;
}

}  // namespace
}  // namespace gatepass::dropfile
