// The door's start after the framework: its configuration lines, a pending
// upgrade, the entry log line, the screen file and the title.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/door/activity_log.h"
#include "src/door/door_config.h"
#include "src/door/door_start.h"
#include "src/door/upgrade.h"
#include "src/lintel/startup.h"
#include "tests/door/door_fixture.h"

namespace gatepass::door {
namespace {

using ::testing::HasSubstr;

// Builds four framework lines, any extra ones, then the first door_lines of the 15 door lines.
// Asking for 14 therefore leaves out the caller bulletin, and asking for more than 15 would read
// past the array.
std::string ConfigFile(const std::string& drop_file, int extra_framework_lines, int door_lines) {
  std::string text = drop_file + "\r\nPCBoard\r\nSam\r\nSysop\r\n";
  for (int i = 0; i < extra_framework_lines; ++i) text += "framework\r\n";
  const char* lines[] = {"5",
                         " 3F8 ",
                         "C:\\ADS\\BOARD.ZIP",
                         "20",
                         "Y",
                         "files.lst",
                         "Y",
                         "C:\\ADS\\FILES.ZIP",
                         "Y",
                         "overview.txt",
                         "y",
                         "rates.txt",
                         "none",
                         "NONE",
                         "gpasscal.bul"};
  for (int i = 0; i < door_lines; ++i) text += std::string(lines[i]) + "\r\n";
  return text;
}

class StartTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The configuration is shared by the whole program, so values read by an earlier test are
    // cleared here.
    Config() = {};
  }
};

TEST_F(StartTest, DoorLinesFollowTheFrameworkLinesTakenWhole) {
  struct Case {
    const char* drop_file;
    int extra;
  };
  // The extra count has to match the drop file's name: the reader skips two more lines for
  // GTUSER.BBS, and a mismatch would shift every door value.
  for (const Case& c : {Case{"C:\\PCB\\PCBOARD.SYS", 0}, Case{"c:\\gt\\gtuser.bbs ", 2}}) {
    dir.Write("gatepass.cfg", ConfigFile(c.drop_file, c.extra, 15));
    // Each pass starts with fresh framework state, so the second has to open its own file.
    lintel::Framework() = {};
    dropfile::State().SysopFirstName.clear();
    dropfile::State().SysopLastName.clear();
    lintel::Framework().ConfigFilePath = "gatepass.cfg ";  // cut after the first blank
    OpenConfigForLocalRun();
    EXPECT_EQ(dropfile::State().SysopName, "Sam Sysop");
    ReadDoorConfig();
    EXPECT_EQ(Config().PortIrq, "5") << c.drop_file;
    // The blanks around 3F8 survive, since door lines are kept whole, unlike the configuration
    // path above.
    EXPECT_EQ(Config().PortAddress, " 3F8 ");
    EXPECT_EQ(Config().CallerBulletinFile, "gpasscal.bul");
    // ReadDoorConfig also closes the file that OpenConfigForLocalRun left open for it.
    EXPECT_FALSE(lintel::Framework().ConfigOpen);
  }
  EXPECT_FALSE(Enabled(Config().RatesEnabled));  // "y" is not "Y"
  EXPECT_TRUE(Enabled(Config().OverviewEnabled));
}

TEST_F(StartTest, ShortOrMissingConfigurationIsFatal) {
  // One line short: the last door line, the caller bulletin, is absent.
  dir.Write("gatepass.cfg", ConfigFile("C:\\PCB\\PCBOARD.SYS", 0, 14));
  lintel::Framework().ConfigFilePath = "gatepass.cfg";
  OpenConfigForLocalRun();
  testing::ExpectProgramEnd([] { ReadDoorConfig(); });
  EXPECT_TRUE(Exists("LINTEL.ERR"));

  // A local run's missing file is reported as missing where it is opened.
  dir.Write("LINTEL.ERR", "");
  // LINTEL.ERR was emptied just above, so the checks below can only see what the second failure
  // wrote.
  lintel::Framework() = {};
  lintel::Framework().ConfigFilePath = "nothere.cfg";
  testing::ExpectProgramEnd([] { OpenConfigForLocalRun(); });
  EXPECT_THAT(dir.Read("LINTEL.ERR"), HasSubstr("ERROR #  53 "));
  EXPECT_THAT(dir.Read("LINTEL.ERR"), HasSubstr("101"));
}

TEST_F(StartTest, MarkerGivesTheConfiguredSecurityBeforeTheTitle) {
  dir.Write("gatepass.cfg", ConfigFile("C:\\PCB\\PCBOARD.SYS", 0, 15));
  // A marker holds a heading line, then a name and a level for each pending upgrade.
  dir.Write("UP1", "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
  lintel::Framework().ConfigFilePath = "gatepass.cfg";
  OpenConfigForLocalRun();
  dropfile::State().LocalMode = 1;  // no ANSI probe on the line
  Keys("\r");
  StartAfterFramework();
  EXPECT_EQ(dropfile::State().SecurityLevel, 20);
  EXPECT_TRUE(Exists("UP1"));  // the marker stays until Q or G
  EXPECT_THAT(ActivityLines(),
              ::testing::ElementsAre("      * Entered the Gatepass Door at 12:00"));
  EXPECT_THAT(testing::ScreenRow(10), HasSubstr("PCBoard"));
  EXPECT_THAT(testing::ScreenRow(19), HasSubstr("Sam Sysop"));
  EXPECT_THAT(testing::ScreenRow(1), HasSubstr("screen line 1"));
}

// A run killed while it replaced a file left its temporary; the next start
// on the node clears the door's own beside the drop file, the caller
// bulletin and in the door's directory, and nothing else.
TEST_F(StartTest, TemporariesOfAKilledRunAreClearedAtTheStart) {
  std::string config = ConfigFile("C:\\PCB\\PCBOARD.SYS", 0, 15);
  // The 12 is the length of gpasscal.bul. Moving the bulletin to its own directory gives the
  // clean-up three separate places to visit.
  config.replace(config.find("gpasscal.bul"), 12, "C:\\BUL\\gpasscal.bul");
  dir.Write("gatepass.cfg", config);
  // A child that has exited and been waited for leaves a process number no longer in use, as a
  // killed run would. Without the wait it would remain as a zombie and its number would still
  // exist. _exit keeps the child from running the test program's own exit work.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  // A temporary is named with a dot, the target's name, .gp, the process number and a counter, for
  // example .UP1.gp1234-0.
  const std::string stale[] = {"pcb/.PCBOARD.SYS.gp" + dead + "-3",
                               "bul/.gpasscal.bul.gp" + dead + "-1", ".UP1.gp" + dead + "-0"};
  for (const std::string& name : stale) dir.Write(name, "partial");
  dir.Write("pcb/PCBOARD.SYS", "the drop file");
  // This name has the same form and the same dead process, so only its directory can spare it.
  dir.Write("other/.USERS.SYS.gp" + dead + "-2", "not a folder the door writes to");
  dropfile::State().DropFilePath = "C:\\PCB\\PCBOARD.SYS";
  lintel::Framework().ConfigFilePath = "gatepass.cfg";
  OpenConfigForLocalRun();
  dropfile::State().LocalMode = 1;
  Keys("\r");
  StartAfterFramework();
  for (const std::string& name : stale) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_TRUE(Exists("pcb/PCBOARD.SYS"));
  EXPECT_TRUE(Exists("other/.USERS.SYS.gp" + dead + "-2"));
}

TEST_F(StartTest, MarkerWithNochangeChangesNothing) {
  Config().NewSecurity = "NoChange";
  dir.Write("UP1", "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
  // The marker says 20 and the caller has 55. The level stays, so the marker's own figure is not
  // applied when the configuration says nochange in any mix of case.
  dropfile::State().SecurityLevel = 55;
  ApplyMarkerAtStart();
  EXPECT_EQ(dropfile::State().SecurityLevel, 55);
}

TEST_F(StartTest, ShortScreenFileIsFatal) {
  std::string text = ScreenFileText();
  text.erase(text.rfind("screen line 109"));
  dir.Write("gatepas4.scr", text);
  testing::ExpectProgramEnd([] { LoadScreenFile(); });
  EXPECT_TRUE(Exists("LINTEL.ERR"));
}

TEST_F(StartTest, ActivityLogIsNamedForTheNode) {
  dropfile::State().NodeNumber = 12;
  // The log's node number is padded to four digits, while the marker's is not: node 12 gives 0012
  // and UP12.
  EXPECT_EQ(ActivityLogPath(), "activity.0012");
  EXPECT_EQ(UpgradeMarkerName(), "UP12");
  dropfile::State().GenDir = "C:\\PCB\\GEN";  // a plain prefix
  // GenDir is joined with no separator, so a directory has to be configured with its trailing
  // backslash.
  EXPECT_EQ(ActivityLogPath(), "C:\\PCB\\GENactivity.0012");
}

}  // namespace
}  // namespace gatepass::door
