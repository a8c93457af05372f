/*
 * Checks the start of a door and the ANSI probe on fake devices. The startup tests hand
 * DoorStartup a command line, usually with a configuration and a drop file written beforehand,
 * then look at the global door and framework states, at what the scripted line was opened with,
 * and at the error log. Starts that have to fail run inside ExpectProgramEnd, which hands back the
 * exit code. After a start from a drop file the configuration stays open, so ReadConfigLine goes
 * on with the lines meant for the door.
 */
#include "src/lintel/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/platform/process.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

// The expectations below take values from here: COM2 becomes port 2, and JANE and CALLER become
// the user name. The sysop's name also stands in the configuration, in mixed case, and that one is
// kept.
constexpr char kDorinfo[] =
    "GATEWAY BBS\r\nJOHN\r\nDOE\r\nCOM2\r\n2400 BAUD,N,8,1\r\n 0\r\nJANE\r\nCALLER\r\n"
    "SPRINGFIELD\r\n1\r\n20\r\n45\r\n-1\r\n";

class StartupTest : public LintelTest {
 protected:
  // A configuration naming `drop_path`, and the DORINFO1.DEF it finds there.
  void WriteConfig(const std::string& name, const std::string& drop_line,
                   const std::string& drop_file = "DORINFO1.DEF") {
    // The first four lines are read at startup, and the blanks around them have to be trimmed. The
    // DOORLINE lines are for the door and show how far the reading went. An empty drop_file leaves
    // the drop file out.
    dir.Write(name, drop_line + "\r\n PCBoard \r\n John \r\n Doe \r\nDOORLINE1\r\nDOORLINE2\r\n");
    if (!drop_file.empty()) dir.Write(drop_file, kDorinfo);
  }
};

TEST_F(StartupTest, RemoteStartReadsFrameworkLinesAndOpensTheLine) {
  // 13:05:07 is minute 13 * 60 + 5 = 785 and second 46800 + 300 + 7 = 47107 of the day, the two
  // forms checked below.
  WriteConfig("gp.cfg", " dorinfo1.def ");
  fake.clock.SetTime(13, 5, 7);

  DoorStartup("gp.cfg");

  const dropfile::DoorState& state = State();
  EXPECT_EQ(state.DropFilePath, "DORINFO1.DEF");
  EXPECT_EQ(state.BbsProgramName, "PCBoard");
  EXPECT_EQ(state.SysopFirstName, "John");
  EXPECT_EQ(state.SysopLastName, "Doe");
  EXPECT_EQ(state.SysopName, "John Doe");
  EXPECT_EQ(state.DropFileKind, dropfile::kKindDorinfoDef);
  EXPECT_EQ(state.CrLf, "\r\n");
  EXPECT_EQ(state.Esc, "\x1b");
  EXPECT_EQ(state.DoorStartMinute, 13 * 60 + 5);
  EXPECT_EQ(Framework().LastActivitySeconds, 13 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(state.CursorRow, console::Screen().Row());
  EXPECT_EQ(state.CursorColumn, console::Screen().Column());
  EXPECT_EQ(state.LocalMode, 0);

  EXPECT_EQ(line.open_count(), 1);
  EXPECT_EQ(line.last_port(), 2);
  EXPECT_EQ(line.last_fossil(), 0);
  EXPECT_EQ(line.last_flow, 3);
  EXPECT_TRUE(services::CarrierNoticeArmed());

  // The configuration stays open at the door's first line.
  platform::Result<std::string> next = ReadConfigLine();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value, "DOORLINE1");
}

struct CommandLineCase {
  const char* command_line;
  const char* irq_env;
  int16_t use_fossil;
  int16_t irq;
};

class CommandLineTest : public StartupTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, OptionsSelectFossilAndInterrupt) {
  const CommandLineCase& c = GetParam();
  ScopedEnv irq("IRQ", c.irq_env);
  WriteConfig("gp.cfg", "DORINFO1.DEF");

  DoorStartup(c.command_line);

  EXPECT_EQ(Framework().ConfigFilePath, "gp.cfg");
  EXPECT_EQ(Framework().UseFossil, c.use_fossil);
  EXPECT_EQ(Framework().IrqNumber, c.irq);
  ASSERT_EQ(line.open_count(), 1);
  EXPECT_EQ(line.last_fossil(), c.use_fossil);
  if (c.use_fossil == 0) {
    EXPECT_EQ(line.last_irq, c.irq);
  }
}

// The same two characters serve two options: "/FD" selects FOSSIL in either case, and "/12" gives
// interrupt 12. In "gp.cfg /FD /5" the 5 comes after the second slash, so the interrupt stays 0.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest,
                         ::testing::Values(CommandLineCase{"gp.cfg", "7", 0, 0},
                                           CommandLineCase{"gp.cfg /FD", nullptr, 1, 0},
                                           CommandLineCase{"gp.cfg /fd", nullptr, 1, 0},
                                           CommandLineCase{"gp.cfg /5", nullptr, 0, 5},
                                           CommandLineCase{"gp.cfg /12", nullptr, 0, 12},
                                           // Only the two characters after the first "/" count.
                                           CommandLineCase{"gp.cfg /FD /5", nullptr, 1, 0},
                                           CommandLineCase{"gp.cfg /%IRQ%", "7", 0, 7},
                                           CommandLineCase{"gp.cfg * %irq%", "7", 0, 7},
                                           // %IRQ% counts only beside a "/" or a "*".
                                           CommandLineCase{"gp.cfg %IRQ%", "7", 0, 0},
                                           CommandLineCase{"gp.cfg /%IRQ%", nullptr, 0, 0}));

// LOCAL is found in either case, in front of or behind other options and even at the end of a
// longer word. No configuration exists in this test, so a start that tried to open one would fail.
TEST_F(StartupTest, LocalAnywhereSkipsConfigurationDropFileAndLine) {
  for (const char* command_line : {"gp.cfg LOCAL", "local", "gp.cfg /FD xlocal", " LOCAL /FD"}) {
    SCOPED_TRACE(command_line);
    // The states are globals, and values left by the previous command line could satisfy the
    // checks below.
    State() = {};
    Framework() = {};
    fake.clock.SetTime(9, 7, 30);

    DoorStartup(command_line);  // no configuration file exists

    const dropfile::DoorState& state = State();
    EXPECT_EQ(state.LocalMode, 1);
    EXPECT_EQ(state.UserName, "SysOp");
    EXPECT_EQ(state.UserFirstName, "SysOp");
    EXPECT_EQ(state.BbsProgramName, "Local");
    EXPECT_EQ(state.TimeLeftAtEntry, 999);
    EXPECT_EQ(state.TimesOn, 1);
    EXPECT_EQ(state.ComPort, 1);
    EXPECT_EQ(state.NodeNumber, 1);
    EXPECT_EQ(state.DisplayOn, dropfile::kTrue);
    EXPECT_EQ(state.LogonTime, "09:07");
    EXPECT_EQ(state.LogonMinute, 9 * 60 + 7);
    EXPECT_EQ(state.LastCallDate, "122193");
    EXPECT_EQ(state.ConnectSpeed, "LOCAL");
    EXPECT_EQ(state.LockedSpeed, "LOCAL");
    EXPECT_EQ(state.AnsiDetected, dropfile::kTrue);
    EXPECT_EQ(state.UserAnsi, dropfile::kTrue);
    EXPECT_EQ(state.DropFileKind, dropfile::kKindNone);
    EXPECT_TRUE(state.DropFilePath.empty());
    EXPECT_FALSE(Framework().ConfigOpen);
    EXPECT_EQ(line.open_count(), 0);
    EXPECT_FALSE(services::CarrierNoticeArmed());
  }
  EXPECT_EQ(ReadConfigLine().error, platform::kErrBadFileNumber);
}

// The name contains "local" between slashes. Ending with error 62, for reading past the end of the
// empty file, proves that the configuration was opened, which a local run does not do.
TEST_F(StartupTest, LocalInsideTheConfigurationPathIsNoLocalRun) {
  dir.Write("usr/local/gp.cfg", "");
  // An empty configuration: the error report, not a local run.
  testing::ExpectProgramEnd([] { DoorStartup("usr/local/gp.cfg"); });
  EXPECT_EQ(State().LocalMode, 0);
  EXPECT_NE(dir.Read("LINTEL.ERR").find("ERROR #  62"), std::string::npos);
}

// The local start keeps the configuration's name without reading the file, so the door that opens
// it begins at line one, here the drop file path. A later open that fails leaves no configuration
// open, even though one was open before.
TEST_F(StartupTest, LocalRunCanOpenTheNamedConfigurationForTheDoor) {
  WriteConfig("gp.cfg", "DORINFO1.DEF", "");
  DoorStartup("gp.cfg LOCAL");
  ASSERT_TRUE(OpenConfigFile(Framework().ConfigFilePath).ok());
  platform::Result<std::string> first = ReadConfigLine();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value, "DORINFO1.DEF");
  EXPECT_EQ(OpenConfigFile("missing.cfg").error, platform::kErrFileNotFound);
  EXPECT_FALSE(Framework().ConfigOpen);
}

// `expanded` is the path as DropFilePath keeps it, and `file_on_disk` is where that path leads
// below the temporary directory.
struct ExpansionCase {
  const char* line1;
  const char* pcbdrive;
  const char* pcbdir;
  const char* pcbnode;
  const char* wcnodeid;
  const char* expanded;
  const char* file_on_disk;
};

class PathExpansionTest : public StartupTest,
                          public ::testing::WithParamInterface<ExpansionCase> {};

TEST_P(PathExpansionTest, FirstOccurrenceOfEachTokenIsReplaced) {
  const ExpansionCase& c = GetParam();
  // Makes the temporary directory stand for drive C:, so C:\PCB\3\DORINFO1.DEF is found as
  // PCB/3/DORINFO1.DEF in it.
  ScopedEnv drive_c("GATEPASS_DRIVE_C", dir.path().c_str());
  ScopedEnv drive("PCBDRIVE", c.pcbdrive);
  ScopedEnv pcbdir("PCBDIR", c.pcbdir);
  ScopedEnv node("PCBNODE", c.pcbnode);
  ScopedEnv wcnode("WCNODEID", c.wcnodeid);
  WriteConfig("gp.cfg", c.line1, c.file_on_disk);

  DoorStartup("gp.cfg");

  EXPECT_EQ(State().DropFilePath, c.expanded);
  EXPECT_EQ(State().DropFileKind, dropfile::kKindDorinfoDef);
  // The name comes from inside the drop file, so it proves that the expanded path was really
  // opened.
  EXPECT_EQ(State().UserName, "JANE CALLER");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathExpansionTest,
    ::testing::Values(ExpansionCase{"C:\\PCB\\%PCBNODE%\\DORINFO1.DEF", nullptr, nullptr, "3",
                                    nullptr, "C:\\PCB\\3\\DORINFO1.DEF", "PCB/3/DORINFO1.DEF"},
                      // An unset variable removes the token; both backslashes stay.
                      ExpansionCase{"C:\\PCB\\%PCBNODE%\\DORINFO1.DEF", nullptr, nullptr, nullptr,
                                    nullptr, "C:\\PCB\\\\DORINFO1.DEF", "PCB/DORINFO1.DEF"},
                      // The line is upper-cased first; the values go in as they are.
                      ExpansionCase{"%pcbdrive%\\%PCBDIR%\\dorinfo1.def", "c:", "bbs/pcb", nullptr,
                                    nullptr, "c:\\bbs/pcb\\DORINFO1.DEF", "bbs/pcb/DORINFO1.DEF"},
                      // A second occurrence of the same token is left as written.
                      ExpansionCase{"C:\\N%WCNODEID%\\%WCNODEID%DORINFO1.DEF", nullptr, nullptr,
                                    nullptr, "2", "C:\\N2\\%WCNODEID%DORINFO1.DEF",
                                    "N2/%WCNODEID%DORINFO1.DEF"}));

// With this drop file startup reads six configuration lines and not four: 3 is the port and 4 the
// node. The door's lines therefore begin at the seventh.
TEST_F(StartupTest, GtuserTakesPortAndNodeFromConfigurationLinesFiveAndSix) {
  dir.Write("gp.cfg", "GTUSER.BBS\r\nGT\r\nA\r\nB\r\n3\r\n4\r\nDOORLINE1\r\n");
  dir.Write("GTUSER.BBS", "A JOHN DOE X 2400 ANSI 12-01-93 60 60 11:30\r\n");

  DoorStartup("gp.cfg");

  EXPECT_EQ(State().DropFileKind, dropfile::kKindGtuserBbs);
  EXPECT_EQ(State().NodeNumber, 4);
  EXPECT_EQ(line.last_port(), 3);
  platform::Result<std::string> next = ReadConfigLine();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value, "DOORLINE1");
}

// The two errors differ: past the last line an open file reports input past end, a closed one a
// bad file number.
TEST_F(StartupTest, ConfigurationLinesEndWithInputPastEnd) {
  dir.Write("gp.cfg", "one\r\ntwo\r\n");
  ASSERT_TRUE(OpenConfigFile("gp.cfg").ok());
  EXPECT_EQ(ReadConfigLine().value, "one");
  EXPECT_EQ(ReadConfigLine().value, "two");
  EXPECT_EQ(ReadConfigLine().error, platform::kErrInputPastEnd);
  CloseConfigFile();
  EXPECT_EQ(ReadConfigLine().error, platform::kErrBadFileNumber);
}

std::string ErrorLog(const testing::ScopedTempDir& dir) { return dir.Read("LINTEL.ERR"); }

// A missing file logs error 53. A file with three of the four lines logs 62, input past end. Both
// have to stop the start before the line is opened.
TEST_F(StartupTest, MissingOrShortConfigurationIsAFatalError) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* logged;
  };
  for (const Case& c : {Case{nullptr, "Lintel: ERROR #  53 "},
                        Case{"DORINFO1.DEF\r\nPCBoard\r\nJohn\r\n", "Lintel: ERROR #  62 "}}) {
    SCOPED_TRACE(c.logged);
    State() = {};
    Framework() = {};
    std::filesystem::remove(dir.path() / "LINTEL.ERR");
    std::filesystem::remove(dir.path() / "gp.cfg");
    if (c.content) dir.Write("gp.cfg", c.content);

    testing::ExpectProgramEnd([] { DoorStartup("gp.cfg /FD"); });

    EXPECT_EQ(ErrorLog(dir).rfind(c.logged, 0), 0u) << ErrorLog(dir);
    EXPECT_EQ(line.open_count(), 0);
    // Nothing but the error log was written.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "LINTEL.ERR" || name == "gp.cfg") << name;
    }
  }
}

// An option by itself is no configuration name, so " /FD" ends like an empty command line. This
// end is orderly: exit code 0, a message for about three seconds on the fake clock, and no error
// log.
TEST_F(StartupTest, NoConfigurationNameShowsTheErrorScreen) {
  for (const char* command_line : {"", " /FD", "   "}) {
    SCOPED_TRACE(command_line);
    console::Screen().Reset();
    int64_t before = ClockMs(fake.clock);

    EXPECT_EQ(testing::ExpectProgramEnd([&] { DoorStartup(command_line); }), 0);

    // Text position 19 counts from 0 and is screen column 20; 41 is the length of the message.
    EXPECT_EQ(testing::ScreenRow(20).substr(19, 41), "No Configuration file has been specified!");
    int blocks = 0;
    uint8_t error_attr = static_cast<uint8_t>(console::MakeAttribute(31, 4));
    for (int row = 8; row <= 15; ++row) {
      for (int column = 20; column <= 67; ++column) {
        const console::Cell& cell = console::Screen().At(row, column);
        if (cell.ch == '#') {
          ++blocks;
          EXPECT_EQ(cell.attr, error_attr);
        }
      }
    }
    EXPECT_GT(blocks, 50);
    EXPECT_EQ(console::Screen().At(8, 19).ch, ' ');
    EXPECT_GE(ClockMs(fake.clock) - before, 2900);
    EXPECT_EQ(line.open_count(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "LINTEL.ERR"));
}

TEST_F(StartupTest, LineThatCannotBeOpenedIsAFatalErrorWithNothingWritten) {
  WriteConfig("gp.cfg", "DORINFO1.DEF");
  line.set_open_error(platform::kErrDeviceUnavailable);

  testing::ExpectProgramEnd([] { DoorStartup("gp.cfg /5"); });

  EXPECT_EQ(ErrorLog(dir).rfind("Lintel: ERROR #  68 ", 0), 0u) << ErrorLog(dir);
  EXPECT_EQ(dir.Read("DORINFO1.DEF"), kDorinfo);
  EXPECT_FALSE(services::CarrierNoticeArmed());
}

// Unlike a line that fails to open, this is no logged error: the message goes to the screen and to
// the caller, about five seconds pass, and the exit code is 0. PCBoard in the farewell comes from
// the second configuration line.
TEST_F(StartupTest, FossilThatDoesNotAnswerEndsWithTheFarewell) {
  WriteConfig("gp.cfg", "DORINFO1.DEF");
  line.set_fossil_answer(0);
  int64_t before = ClockMs(fake.clock);

  EXPECT_EQ(testing::ExpectProgramEnd([] { DoorStartup("gp.cfg /FD"); }), 0);

  EXPECT_NE(testing::ScreenRow(10).find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_GE(ClockMs(fake.clock) - before, 4900);
  EXPECT_NE(line.sent().find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_NE(line.sent().find("Please wait while PCBoard reloads."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "LINTEL.ERR"));
}

// The ANSI probe.

class DetectAnsiTest : public LintelTest {};

// There is no terminal to ask in a local run, so the flag is set and nothing is sent.
TEST_F(DetectAnsiTest, LocalRunCountsAsAnsiWithoutAProbe) {
  State().LocalMode = 1;
  DetectAnsi();
  EXPECT_EQ(State().AnsiDetected, dropfile::kTrue);
  EXPECT_TRUE(line.sent().empty());
}

// `answer` without a value is a caller who never replies. drop_file_value is the setting before
// the probe, which silence leaves as it was.
struct ProbeCase {
  const char* name;
  std::optional<std::string> answer;
  int64_t delay_ms;
  int16_t drop_file_value;
  int16_t expected;
};

class ProbeTest : public DetectAnsiTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, AnswerWithinTwoSecondsMarksAnsi) {
  const ProbeCase& c = GetParam();
  RemoteCaller(c.drop_file_value);
  line.Feed("stale typing");  // purged before the probe
  line.probe_answer = c.answer;
  line.probe_delay_ms = c.delay_ms;
  int64_t before = ClockMs(fake.clock);

  DetectAnsi();

  EXPECT_EQ(State().AnsiDetected, c.expected);
  // ESC [ 6 n asks a terminal for its cursor position; ESC [ 12 ; 40 R is such a reply, for row 12
  // and column 40.
  EXPECT_EQ(line.sent(), " \x1b[6n");
  // The lower limit holds for the instant answer too: the probe waits out its two seconds and does
  // not stop at the reply.
  EXPECT_GE(ClockMs(fake.clock) - before, 1900);
  EXPECT_LE(ClockMs(fake.clock) - before, 2100);
  // Everything that had arrived was read or purged; nothing is left for the
  // first prompt (a late answer is still on its way).
  if (c.delay_ms < 1900) {
    EXPECT_EQ(line.pending_input(), 0u);
  }
}

// Late arrives 500 ms after the wait and no longer counts. The names become part of the test
// names, so they have to be unique and without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeTest,
    ::testing::Values(ProbeCase{"Instant", "\x1b[12;40R", 0, 0, dropfile::kTrue},
                      ProbeCase{"WithinTheWait", "\x1b[12;40R", 1500, 0, dropfile::kTrue},
                      ProbeCase{"Late", "\x1b[12;40R", 2500, 0, 0},
                      ProbeCase{"Silent", std::nullopt, 0, 0, 0},
                      ProbeCase{"SilentKeepsDropFileAnsi", std::nullopt, 0, dropfile::kTrue,
                                dropfile::kTrue},
                      ProbeCase{"NoiseBeforeAnswer", "x\xff\x01\x1b[12;40R", 0, 0, dropfile::kTrue},
                      ProbeCase{"NoiseOnly", "+++ATH0\r\n", 0, 0, 0}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatepass::lintel
