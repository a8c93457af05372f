// The upgrade marker belongs to the caller who earned the upgrade: another
// caller on the node is not raised by it, and it goes only once the board's
// drop file has the new level.
#include "src/door/upgrade_marker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/door/navigation.h"
#include "src/door/upgrade.h"
#include "src/lintel/exit_door.h"
#include "src/platform/process.h"
#include "tests/door/door_fixture.h"

namespace gatepass::door {
namespace {

using ::testing::ElementsAre;

constexpr const char* kOtherCallerLine =
    "      * UP1 holds no upgrade for this caller: no change in level";

class UpgradeMarkerTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    dropfile::DoorState& s = dropfile::State();
    s.DropFileKind = dropfile::kKindDoorSys;
    s.DropFilePath = "DOOR.SYS";
    s.SecurityLevel = 10;
  }

  // A new run on the node for `name` at level 10.
  void NextCaller(const std::string& name) {
    ResetMarkerState();
    dropfile::State().UserName = name;
    dropfile::State().SecurityLevel = 10;
    dropfile::State().LogOffRequested = 0;
    platform::SetExitCode(0);
    ApplyMarkerAtStart();
  }

  // The caller leaves with Q; returns the level DOOR.SYS got.
  std::string QuitAndReadLevel() {
    EXPECT_EQ(testing::ExpectProgramEnd([] { RunStep(Screen::kQuit); }), 0);
    platform::Result<std::vector<std::string>> drop = platform::ReadLines("DOOR.SYS");
    return drop.ok() && drop.value.size() > 14 ? drop.value[14] : "(no DOOR.SYS)";
  }
};

TEST_F(UpgradeMarkerTest, TwoCallersOnOneNode) {
  // A is upgraded and the run ends without a write-back (killed, a failure).
  NextCaller("ALICE A");
  ApplyUpgrade("12:00");
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nALICE A\r\n20\r\n");

  // B, next on the node, downloads nothing and is not raised.
  NextCaller("BOB B");
  EXPECT_EQ(dropfile::State().SecurityLevel, 10);
  EXPECT_EQ(ActivityLines().back(), kOtherCallerLine);
  EXPECT_EQ(QuitAndReadLevel(), "10");
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nALICE A\r\n20\r\n");  // still A's

  // B earns an upgrade too: both are kept until each has landed.
  NextCaller("BOB B");
  ApplyUpgrade("12:00");
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nALICE A\r\n20\r\nBOB B\r\n20\r\n");
  EXPECT_EQ(QuitAndReadLevel(), "20");
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nALICE A\r\n20\r\n");

  // A calls again (the board's case of the name may differ) and gets it.
  NextCaller("alice a ");
  EXPECT_EQ(dropfile::State().SecurityLevel, 20);
  EXPECT_EQ(QuitAndReadLevel(), "20");
  EXPECT_FALSE(Exists("UP1"));
}

TEST_F(UpgradeMarkerTest, AMarkerThatNamesNoOneRaisesNoOne) {
  for (const char* text : {"Yee-ha!\r\n", "Yee-ha!\r\nJOHN Q CALLER\r\n", ""}) {
    SCOPED_TRACE(text);
    dir.Write("UP1", text);
    NextCaller("JOHN Q CALLER");
    EXPECT_EQ(dropfile::State().SecurityLevel, 10);
    EXPECT_EQ(ActivityLines().back(), kOtherCallerLine);
    EXPECT_EQ(QuitAndReadLevel(), "10");
    // Leaving by Q, the caller takes a marker that names no one with them.
    EXPECT_FALSE(Exists("UP1"));
  }
}

// Q and G take this caller's entry away, whatever this run did with it, and
// leave every other caller's.
TEST_F(UpgradeMarkerTest, LeavingByQOrGTakesOnlyThisCallersEntry) {
  struct Case {
    const char* marker;
    const char* new_security;
    Screen leave;
    const char* left;  // nullptr: no marker
  };
  const Case cases[] = {
      {"Yee-ha!\r\n", "20", Screen::kLogOff, nullptr},
      {"Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n", "NOCHANGE", Screen::kQuit, nullptr},
      {"Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n", "NOCHANGE", Screen::kLogOff, nullptr},
      {"Yee-ha!\r\nALICE A\r\n20\r\nJOHN Q CALLER\r\n20\r\n", "NOCHANGE", Screen::kQuit,
       "Yee-ha!\r\nALICE A\r\n20\r\n"},
      {"Yee-ha!\r\nALICE A\r\n20\r\n", "20", Screen::kLogOff, "Yee-ha!\r\nALICE A\r\n20\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.marker) + " " + c.new_security);
    dir.Write("UP1", c.marker);
    Config().NewSecurity = c.new_security;
    NextCaller("JOHN Q CALLER");
    const Screen leave = c.leave;
    testing::ExpectProgramEnd([leave] { RunStep(leave); });
    if (c.left == nullptr) {
      EXPECT_FALSE(Exists("UP1"));
    } else {
      EXPECT_EQ(dir.Read("UP1"), c.left);
    }
  }
}

// The drop file cannot be written: the upgrade stays pending for this caller,
// and the report says so on a line of its own after the classic one.
TEST_F(UpgradeMarkerTest, AFailedWriteBackKeepsTheUpgradePending) {
  dropfile::State().DropFilePath = "NOSUCH\\DOOR.SYS";
  NextCaller("JOHN Q CALLER");
  ApplyUpgrade("12:00");
  testing::ExpectProgramEnd([] { RunStep(Screen::kQuit); });
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
  platform::Result<std::vector<std::string>> log = platform::ReadLines("LINTEL.ERR");
  EXPECT_THAT(log.value,
              ElementsAre("Lintel: ERROR #  76  in Line 210  ON 12-21-1993 AT 12:00:02",
                          "    error 76 (Path not found) at 210: NOSUCH\\DOOR.SYS",
                          "Gatepass: the upgrade of JOHN Q CALLER to 20 is pending in UP1 for "
                          "the caller's next run"));

  // Its next run, with a drop file that can be written, lands it.
  dropfile::State().DropFilePath = "DOOR.SYS";
  NextCaller("JOHN Q CALLER");
  EXPECT_EQ(dropfile::State().SecurityLevel, 20);
  EXPECT_EQ(QuitAndReadLevel(), "20");
  EXPECT_FALSE(Exists("UP1"));
}

// A run that ends before the pending upgrade was applied (a carrier lost at
// start-up) does not take it away.
TEST_F(UpgradeMarkerTest, AnEndBeforeTheMarkerWasReadLeavesIt) {
  dir.Write("UP1", "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
  ResetMarkerState();
  testing::ExpectProgramEnd([] { lintel::ExitDoor("N"); });
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
}

}  // namespace
}  // namespace gatepass::door
