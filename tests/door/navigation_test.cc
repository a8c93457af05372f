// The door's screens walked step by step as a caller would meet them.
#include "src/door/navigation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "src/door/download.h"
#include "src/door/upgrade.h"
#include "src/lintel/input.h"
#include "src/platform/process.h"
#include "tests/door/door_fixture.h"

namespace gatepass::door {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kGoodLog =
    "z 115200  2400 bps  240 cps   0 errors     0 1024 C:\\ADS\\BOARD.ZIP -1\r\n";
constexpr const char* kFailedLog =
    "E      0     0 bps    0 cps   0 errors     0 1024 C:\\ADS\\BOARD.ZIP -1\r\n";

class NavigationTest : public DoorFixture {};

TEST_F(NavigationTest, SuccessfulOfferUpgradesAndWritesEveryRecord) {
  DriverWrites(kGoodLog);
  Keys("rZB ");  // R, ZModem, Begin, any key on the success screen
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kOfferDownload);
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);

  ASSERT_EQ(fake.commands.commands.size(), 1u);
  EXPECT_EQ(fake.commands.commands[0], "dsz portx 2F8,3 ha bo sz 'C:\\ADS\\BOARD.ZIP'");
  EXPECT_EQ(dropfile::State().SecurityLevel, 20);
  EXPECT_EQ(dir.Read("UP1"), "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
  EXPECT_FALSE(Exists("dszlog.1.log"));
  EXPECT_EQ(dir.Read("GPASS.Dat"),
            "JOHN Q CALLER                     12-21-1993          12:00:00\r\n");
  EXPECT_THAT(ActivityLines(),
              ElementsAre("        Requested download of C:\\ADS\\BOARD.ZIP via ZModem",
                          "        Successful Gatepass Download of C:\\ADS\\BOARD.ZIP at 12:00"));

  platform::Result<std::vector<std::string>> bulletin = platform::ReadLines("gpasscal.bul");
  ASSERT_TRUE(bulletin.ok());
  ASSERT_EQ(bulletin.value.size(), 8u + 1u + 6u);
  EXPECT_EQ(bulletin.value[0], "@CLS@");
  EXPECT_EQ(bulletin.value[6],
            "@01@-------- ----                     ---- --------       ---- -- ------- ");
  EXPECT_EQ(bulletin.value[8], "JOHN Q CALLER                     12-21-1993          12:00:00");
  EXPECT_EQ(bulletin.value[14], "@PAUSE@");

  platform::Result<std::vector<std::string>> notice = platform::ReadLines("lastcall.GPD");
  ASSERT_TRUE(notice.ok());
  ASSERT_EQ(notice.value.size(), 14u);
  EXPECT_EQ(notice.value[1], "JOHN Q CALLER has successfully gone through The Gatepass Door.");
  EXPECT_EQ(notice.value[2], "They now have a copy of C:\\ADS\\BOARD.ZIP.");
  EXPECT_EQ(notice.value[5], "                      Date of entry: 12-21-1993");
  EXPECT_EQ(notice.value[6], "                      Time of entry: 12:00");
  EXPECT_EQ(notice.value[7], "Security when Gatepass was entered: 100");
  EXPECT_EQ(notice.value[8], " Security when Gatepass was exited: 20");

  // A second download in the same run: a second list line, both in the bulletin.
  Keys("ZB ");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  bulletin = platform::ReadLines("gpasscal.bul");
  EXPECT_EQ(bulletin.value.size(), 8u + 2u + 6u);
  EXPECT_EQ(platform::ReadLines("GPASS.DAT").value.size(), 2u);
}

TEST_F(NavigationTest, DriverCommandFollowsTheProtocolTable) {
  struct Case {
    char key;
    const char* command;
    const char* log_text;
  };
  const Case cases[] = {
      {'X', "dsz portx 2F8,3 ha bo sx 'C:\\ADS\\BOARD.ZIP'", " via XModem"},
      {'c', "dsz portx 2F8,3 ha bo sx 'C:\\ADS\\BOARD.ZIP'", " via XModem/CRC"},
      {'Y', "dsz portx 2F8,3 ha bo sb 'C:\\ADS\\BOARD.ZIP'", " via YModem"},
      {'G', "dsz portx 2F8,3 ha bo sb -k 'C:\\ADS\\BOARD.ZIP'", " via YModem"},
      {'M', "dsz portx 2F8,3 ha bo sz -m 'C:\\ADS\\BOARD.ZIP'", " via Moby-Turbo"},
  };
  DriverWrites(kGoodLog);
  for (const Case& c : cases) {
    fake.commands.commands.clear();
    Keys(std::string("?") + c.key + "B ");  // an unknown letter is asked for again
    EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice) << c.key;
    ASSERT_EQ(fake.commands.commands.size(), 1u) << c.key;
    EXPECT_EQ(fake.commands.commands[0], c.command);
    EXPECT_THAT(
        ActivityLines(),
        Contains(std::string("        Requested download of C:\\ADS\\BOARD.ZIP") + c.log_text));
  }
}

TEST_F(NavigationTest, FailedTransferOffersTheRetryMenu) {
  struct Case {
    const char* answer;
    Screen next;
  };
  const Case cases[] = {
      {"N", Screen::kChoice}, {"y", Screen::kOfferDownload}, {"xG", Screen::kLogOff}};
  DriverWrites(kFailedLog);
  for (const Case& c : cases) {
    Keys(std::string("ZB") + c.answer);
    EXPECT_EQ(RunStep(Screen::kOfferDownload), c.next) << c.answer;
    EXPECT_EQ(dropfile::State().SecurityLevel, 100);
    EXPECT_FALSE(Exists("UP1"));
    EXPECT_FALSE(Exists("dszlog.1.log"));
    EXPECT_THAT(testing::ScreenRow(10), HasSubstr("C:\\ADS\\BOARD.ZIP."));
    EXPECT_THAT(
        ActivityLines(),
        Contains("       Unsuccessful Gatepass Attempt to Download C:\\ADS\\BOARD.ZIP at: 12:00"));
  }
  EXPECT_FALSE(Exists("GPASS.Dat"));
}

TEST_F(NavigationTest, RetryThenLogOffEndsTheCallWithLevelUnchanged) {
  DriverWrites(kFailedLog);
  Keys("ZBG");
  Screen next = RunStep(Screen::kOfferDownload);
  ASSERT_EQ(next, Screen::kLogOff);
  EXPECT_EQ(testing::ExpectProgramEnd([&] { RunStep(next); }), 62);
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
  EXPECT_EQ(dropfile::State().UserinfoLine16, "Y");
}

TEST_F(NavigationTest, NoTransferLogFallsBackToTheDefaultLog) {
  fake.commands.on_run = [](const std::string&) { return 127; };  // no driver on PATH
  dir.Write("gpass.def", "E no driver\r\n");
  Keys("ZBN");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
  EXPECT_TRUE(Exists("gpass.def"));

  // Neither log: the fatal-error report, and nothing upgraded.
  ASSERT_TRUE(platform::RemoveFile("gpass.def").ok());
  Keys("ZB");
  testing::ExpectProgramEnd([&] { RunStep(Screen::kOfferDownload); });
  EXPECT_TRUE(Exists("LINTEL.ERR"));
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
}

// Why the driver could not run is shown on the sysop's status row; the caller
// is sent exactly what a silent failure sends.
TEST_F(NavigationTest, WhyTheDriverFailedIsForTheSysopsEyesOnly) {
  dir.Write("gpass.def", "E no driver\r\n");
  // Off the half-minute, at which the next prompt draws the status line anew.
  fake.clock.Set(platform::DateTime{1993, 12, 21, 12, 0, 5, 0});
  std::string sent[2];
  for (int said = 0; said < 2; ++said) {
    fake.commands.on_run = [&, said](const std::string&) {
      if (said) fake.commands.errors = "gatepass: dsz is not on PATH\nsh: 1: dsz: not found\n";
      return 127;
    };
    fake.line.ClearSent();
    Keys("ZBN");
    EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
    sent[said] = fake.line.sent();
    if (said) {
      EXPECT_THAT(testing::ScreenRow(25), HasSubstr("sh: 1: dsz: not found"));
    }
  }
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_THAT(sent[1], Not(HasSubstr("not found")));
}

TEST_F(NavigationTest, TimeEstimateDecidesWhetherTheFileIsOffered) {
  // 115,200 bytes at 2400 (240 cps) need 8 minutes.
  fake.commands.on_run = [](const std::string&) { return 0; };
  SetMinutesLeft(8);
  Keys("Q");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(fake.line.pending_input(), 0u);  // the protocol key was read

  SetMinutesLeft(7);
  Keys("Z");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(fake.line.pending_input(), 1u);  // refused before any key
  EXPECT_THAT(testing::ScreenRow(19),
              HasSubstr("You don't have enough time left to get this file."));
  EXPECT_THAT(ActivityLines(),
              ElementsAre("      * Not enough time left to download. Transfer Denied!"));
  EXPECT_TRUE(fake.commands.commands.empty());
}

TEST_F(NavigationTest, ProtocolQuitGoesToTheChoiceScreenForBothKinds) {
  Keys("Q");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  Keys("q");
  EXPECT_EQ(RunStep(Screen::kFileListDownload), Screen::kChoice);
  EXPECT_TRUE(fake.commands.commands.empty());
}

TEST_F(NavigationTest, NoConfirmationGoesBack) {
  Keys("ZX");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  Keys("ZX");
  EXPECT_EQ(RunStep(Screen::kFileListDownload), Screen::kInfoMenu);
  EXPECT_TRUE(fake.commands.commands.empty());
}

TEST_F(NavigationTest, LocalCallerIsNeverSentAFile) {
  dropfile::State().ConnectSpeed = "LOCAL";
  dropfile::State().LocalMode = 1;
  fake.keyboard.Press("Z");
  fake.keyboard.Press("B");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_TRUE(fake.commands.commands.empty());
  EXPECT_THAT(ActivityLines(),
              ElementsAre("        Attempted local download. You just can't do that, Bubba!"));
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
}

TEST_F(NavigationTest, FileListDownloadNeverReadsTheLogNorUpgrades) {
  DriverWrites(kGoodLog);
  Keys("CZB");
  EXPECT_EQ(RunStep(Screen::kInfoMenu), Screen::kFileListDownload);
  EXPECT_EQ(RunStep(Screen::kFileListDownload), Screen::kInfoMenu);
  ASSERT_EQ(fake.commands.commands.size(), 1u);
  EXPECT_EQ(fake.commands.commands[0], "dsz portx 2F8,3 ha bo sz 'C:\\ADS\\FILES.ZIP'");
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
  EXPECT_TRUE(Exists("dszlog.1.log"));  // left as the driver wrote it
  EXPECT_FALSE(Exists("UP1"));
  EXPECT_THAT(ActivityLines(),
              ElementsAre("      * Requested download of your file listing.",
                          "        Requested download of C:\\ADS\\FILES.ZIP via ZModem"));
}

// Nodes that share the directory transfer at the same time: each reads its
// own log and leaves the neighbours' (and a shared dszlog.log of old) alone,
// whatever DSZLOG the sysop has set.
TEST_F(NavigationTest, EachNodeReadsOnlyItsOwnTransferLog) {
  struct Case {
    const char* name;
    const char* driver_log;  // what the driver leaves; null: no log at all
    const char* neighbours;  // what the other nodes' logs hold meanwhile
    const char* keys;        // after the transfer: the success screen's key, or N
    int16_t level_after;
  };
  const Case cases[] = {
      {"own log succeeds, neighbours failed", kGoodLog, kFailedLog, "ZB ", 20},
      {"no own log: the default log, not a neighbour's success", nullptr, kGoodLog, "ZBN", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dropfile::State().NodeNumber = 3;
    dropfile::State().SecurityLevel = 100;
    dir.Write("gpass.def", "E no driver\r\n");
    dir.Write("dszlog.log", c.neighbours);
    dir.Write("dszlog.4.log", c.neighbours);
    setenv("DSZLOG", "sysops.log", 1);
    std::string handed;
    const char* driver_log = c.driver_log;
    fake.commands.on_run = [&handed, driver_log](const std::string&) {
      handed = std::getenv("DSZLOG");
      if (driver_log != nullptr && !platform::WriteFileAtomic(handed, driver_log).ok()) {
        ADD_FAILURE() << "log not written";
      }
      return 0;
    };
    Keys(c.keys);
    EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);

    EXPECT_EQ(handed, "dszlog.3.log");
    EXPECT_STREQ(std::getenv("DSZLOG"), "sysops.log");  // the door's own setting is kept
    EXPECT_EQ(dropfile::State().SecurityLevel, c.level_after);
    EXPECT_FALSE(Exists("dszlog.3.log"));  // read and deleted
    EXPECT_EQ(dir.Read("dszlog.log"), c.neighbours);
    EXPECT_EQ(dir.Read("dszlog.4.log"), c.neighbours);
  }
  unsetenv("DSZLOG");
}

TEST_F(NavigationTest, MissingOfferedFileIsFatal) {
  ASSERT_TRUE(platform::RemoveFile("C:\\ADS\\BOARD.ZIP").ok());
  testing::ExpectProgramEnd([&] { RunStep(Screen::kOfferDownload); });
  EXPECT_TRUE(Exists("LINTEL.ERR"));
}

TEST_F(NavigationTest, ChoiceScreenKeys) {
  Keys("x");  // not active: the message, the key read again
  Keys("R");
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kOfferDownload);
  EXPECT_THAT(testing::ScreenRow(21),
              HasSubstr("That selection is not active. Please try another!"));
  Keys("i");
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kInfoMenu);
  Keys("Q");
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kQuit);
  Keys("g");
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kLogOff);

  // With only option C on, I does nothing, without a message.
  Config().OverviewEnabled = "y";
  Config().ListShowEnabled = "Y ";
  Config().RatesEnabled = "N";
  Keys("IQ");
  EXPECT_EQ(RunStep(Screen::kChoice), Screen::kQuit);
  EXPECT_THAT(testing::ScreenRow(21), Not(HasSubstr("not active")));
}

TEST_F(NavigationTest, InfoMenuShowsOptionTextsAndIgnoresDisabledKeys) {
  Config().ListShowEnabled = "y";
  dir.Write("overview.txt", "The overview of our board\r\n");
  Keys("bA\r");  // B is off: ignored; A shows the overview; Enter at its end
  EXPECT_EQ(RunStep(Screen::kInfoMenu), Screen::kInfoMenu);
  EXPECT_THAT(ActivityLines(), ElementsAre("      * Read board description file."));

  Keys("Q");
  EXPECT_EQ(RunStep(Screen::kInfoMenu), Screen::kChoice);
  EXPECT_EQ(testing::ScreenRow(5).find("A: Read an overview of the system."), 42u);
  EXPECT_EQ(testing::ScreenRow(9).find("B: This feature is not enabled."), 3u);
  EXPECT_THAT(testing::ScreenRow(13), HasSubstr("C: Download a partial file list."));
  EXPECT_THAT(testing::ScreenRow(16), HasSubstr("D: How much does it cost to join?"));
}

TEST_F(NavigationTest, PcboardCallersWithNamedProfilesAreRefused) {
  dropfile::State().DropFileKind = dropfile::kKindPcboardSys;
  Config().AllowedProfile1 = "NORMAL";
  Config().AllowedProfile2 = "GUEST";
  Keys("\r");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_TRUE(fake.commands.commands.empty());
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
  EXPECT_THAT(ActivityLines(),
              ElementsAre("      * Unauthorized Security Profile. No change in level!"));
}

TEST_F(NavigationTest, UserinfoCallerIsRefusedASecondUpgrade) {
  dropfile::DoorState& s = dropfile::State();
  s.DropFileKind = dropfile::kKindUserinfoDat;
  s.SecurityLevel = 0;
  s.SecurityProfile = "NORMAL";
  Config().AllowedProfile1 = "normal";
  Config().AllowedProfile2 = "NONE";
  Config().NewSecurity = "REGULAR";
  DriverWrites(kGoodLog);
  Keys("ZB ");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(s.SecurityProfile, "REGULAR");
  EXPECT_EQ(platform::ReadLines("lastcall.GPD").value[7],
            "Security when Gatepass was entered: NORMAL");

  Keys("\r");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(fake.commands.commands.size(), 1u);
  EXPECT_THAT(ActivityLines(),
              Contains("      * Unauthorized Security Profile. No change in level!"));
}

TEST_F(NavigationTest, NochangeKeepsTheSecurityButWritesTheRecords) {
  Config().NewSecurity = "nochange";
  DriverWrites(kGoodLog);
  Keys("ZB ");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(dropfile::State().SecurityLevel, 100);
  EXPECT_TRUE(Exists("UP1"));
  EXPECT_EQ(platform::ReadLines("lastcall.GPD").value[8],
            " Security when Gatepass was exited: nochange");
}

TEST_F(NavigationTest, LocalSpeedMustBeExactlyLocalToStopTheSend) {
  // "Local" from a drop file leaves the run remote: the file goes out.
  dropfile::State().ConnectSpeed = "Local";
  DriverWrites(kGoodLog);
  Keys("ZB ");
  EXPECT_EQ(RunStep(Screen::kOfferDownload), Screen::kChoice);
  EXPECT_EQ(fake.commands.commands.size(), 1u);
  EXPECT_EQ(dropfile::State().SecurityLevel, 20);
}

// The menus ask again after their own time-out (60 or 180 seconds), which
// must not keep restarting the five-minute keyboard time-out: a silent caller
// is timed out in the first second after five minutes of silence, inside
// whichever prompt is asking then.
TEST_F(NavigationTest, SilentCallerMeetsTheKeyboardTimeoutAtEveryMenu) {
  struct Case {
    const char* menu;
    Screen screen;
    const char* keys;    // to reach the menu; then the caller says nothing
    const char* prompt;  // the menu's prompt, seen when its silence begins
  };
  const Case cases[] = {{"first-level screen", Screen::kChoice, "", ""},
                        {"protocol screen", Screen::kOfferDownload, "",
                         "Please enter the letter of your choice now: "},
                        {"retry menu", Screen::kOfferDownload, "ZB", "choice now: >> "}};
  DriverWrites(kFailedLog);
  const std::string message = "Keyboard timeout after 5.0 minutes . . .";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    fake.clock.SetTime(12, 0, 0);
    SetMinutesLeft(60);
    fake.line.ClearSent();
    Keys(c.keys);
    int32_t prompt_at = -1;
    int32_t timed_out_at = -1;
    fake.clock.OnWait = [&](platform::ManualClock& clock, int) {
      const int32_t now = platform::SecondsOfDay(clock.Now());
      const std::string& sent = fake.line.sent();
      if (prompt_at < 0 && sent.find(c.prompt) != std::string::npos) prompt_at = now;
      if (timed_out_at < 0 && sent.find(message) != std::string::npos) timed_out_at = now;
      return false;
    };
    EXPECT_EQ(testing::ExpectProgramEnd([&] {
                for (Screen next = c.screen;;) next = RunStep(next);
              }),
              0);
    fake.clock.OnWait = nullptr;
    ASSERT_GE(prompt_at, 0);
    EXPECT_EQ(timed_out_at - prompt_at, 301);
  }
}

// The half-minute refresh recomputes the minutes left; the time limit then
// ends the call at the next pass, not one refresh later, whichever prompt the
// silent caller sits at.
TEST_F(NavigationTest, TimeLimitEndsTheCallRightAfterTheRefreshThatRunsItOut) {
  struct Case {
    const char* prompt;
    std::function<void()> run;
  };
  const Case cases[] = {{"title", [] { lintel::PauseForEnter(); }},
                        {"first-level screen",
                         [] {
                           for (Screen next = Screen::kChoice;;) next = RunStep(next);
                         }},
                        {"protocol screen", [] {
                           for (Screen next = Screen::kOfferDownload;;) next = RunStep(next);
                         }}};
  const std::string message = "Sorry, but your time has expired!";
  for (const Case& c : cases) {
    for (int start_second : {0, 35, 50}) {
      SCOPED_TRACE(std::string(c.prompt) + ", silent from 12:00:" + std::to_string(start_second));
      // Two minutes left until 12:01:00, when the refresh makes it one.
      fake.clock.SetTime(12, 0, start_second);
      SetMinutesLeft(2);
      fake.line.ClearSent();
      int32_t expired_at = -1;
      fake.clock.OnWait = [&](platform::ManualClock& clock, int) {
        if (expired_at < 0 && fake.line.sent().find(message) != std::string::npos) {
          expired_at = platform::SecondsOfDay(clock.Now());
        }
        return false;
      };
      EXPECT_EQ(testing::ExpectProgramEnd(c.run), 0);
      fake.clock.OnWait = nullptr;
      if (expired_at < 0) expired_at = platform::SecondsOfDay(fake.clock.Now());
      ASSERT_NE(fake.line.sent().find(message), std::string::npos);
      EXPECT_GE(expired_at, 12 * 3600 + 60);
      EXPECT_LE(expired_at, 12 * 3600 + 61);
    }
  }
}

TEST_F(NavigationTest, QuitAndLogOffRemoveTheCallersMarker) {
  struct Case {
    Screen exit;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {Screen::kQuit, 0, "      * Exited Gatepass Door at 12:00"},
      {Screen::kLogOff, 62, "      * Logged off from the Gatepass Door at 12:00"}};
  for (const Case& c : cases) {
    dropfile::State().LogOffRequested = 0;
    platform::SetExitCode(0);
    dir.Write("UP1", "Yee-ha!\r\nJOHN Q CALLER\r\n20\r\n");
    ApplyMarkerAtStart();
    EXPECT_EQ(testing::ExpectProgramEnd([&] { RunStep(c.exit); }), c.code);
    EXPECT_FALSE(Exists("UP1"));
    EXPECT_EQ(ActivityLines().back(), c.line);
  }
  // No marker: nothing to delete, the exit goes on.
  dropfile::State().LogOffRequested = 0;
  platform::SetExitCode(0);
  EXPECT_EQ(testing::ExpectProgramEnd([&] { RunStep(Screen::kQuit); }), 0);
}

}  // namespace
}  // namespace gatepass::door
