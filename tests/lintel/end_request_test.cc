// A kill from the board or a service manager (SIGTERM, kill -INT) while the
// door holds a caller ends the call the way a hang-up does: through the
// carrier-loss exit, with the drop file written back. One that arrives while
// the door is already leaving starts nothing again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "src/dropfile/door_state.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/input.h"
#include "src/lintel/time_checks.h"
#include "src/platform/process.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

// What the real line's hang-up watch (its SIGHUP handler) would have seen.
volatile sig_atomic_t g_line_hung_up = 0;

class EndRequestTest : public LintelTest {
 protected:
  EndRequestTest() {
    g_line_hung_up = 0;
    struct sigaction watch {};
    watch.sa_handler = [](int) { g_line_hung_up = 1; };
    sigemptyset(&watch.sa_mask);
    sigaction(SIGHUP, &watch, &old_hangup_);
    platform::InstallEndSignals();
    platform::SetKillMode(platform::KillMode::kHangUp);
    State().BbsProgramName = "PCBoard";
    State().DropFileKind = dropfile::kKindDoorSys;
    State().DropFilePath = "DOOR.SYS";
    State().TimeLeftAtEntry = 60;
    State().DoorStartMinute = 12 * 60;
    State().MinutesLeft = 60;
  }
  ~EndRequestTest() override {
    platform::SetKillMode(platform::KillMode::kEndAtOnce);
    platform::ClearEndRequest();
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    sigaction(SIGHUP, &old_hangup_, nullptr);
  }
  // A line whose hang-up watch fired is gone for every later send.
  void LineFollowsHangups() {
    line.on_send = [this](std::string_view) {
      if (g_line_hung_up) line.DropCarrier();
    };
  }
  struct sigaction old_hangup_ {};
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.path() / name); }
};

TEST_F(EndRequestTest, AKillAtAPromptEndsTheCallWithTheDropFileWrittenBack) {
  struct Case {
    const char* name;
    int signal;
    bool remote;  // false: a local logon at the board (port 0), still with a drop file
  };
  const Case cases[] = {{"SIGTERM, remote caller", SIGTERM, true},
                        {"SIGINT from outside, remote caller", SIGINT, true},
                        {"SIGTERM, local logon", SIGTERM, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ClearEndRequest();
    platform::SetKillMode(platform::KillMode::kHangUp);  // as the door's start leaves it
    g_line_hung_up = 0;
    line.set_carrier(true);
    std::filesystem::remove(dir.path() / "DOOR.SYS");
    if (c.remote) {
      RemoteCaller(0);
      LineFollowsHangups();
      services::ArmCarrierNotice(&CarrierLost);
    } else {
      State().LocalMode = 1;
      State().DisplayOn = dropfile::kTrue;
    }
    // The kill comes while the door waits for a key at the prompt.
    int waits = 0;
    // The signal cuts the wait short, as it does the real clock's poll.
    fake.clock.OnWait = [&](platform::ManualClock&, int) {
      if (++waits != 3) return false;
      raise(c.signal);
      return true;
    };
    EXPECT_EQ(testing::ExpectProgramEnd(
                  [] { GetInput(1, 0, 9, 7, 1, "Your choice: ", 11, 0, 19, 8, 1); }),
              0);
    EXPECT_EQ(waits, 3);  // ended at the first look after the kill
    EXPECT_TRUE(Exists("DOOR.SYS"));
    EXPECT_EQ(testing::ScreenRow(10).substr(19, 32), "Carrier lost ... Loading PCBoard");
    if (c.remote) {
      EXPECT_FALSE(line.is_open());
      EXPECT_EQ(line.sent().find("Thank you for using"), std::string::npos);
    }
  }
}

TEST_F(EndRequestTest, AKillWhileTheDoorLeavesStartsNothingAgain) {
  RemoteCaller(-1);
  services::ArmCarrierNotice(&CarrierLost);
  State().ProgramName = "Gatepass";
  // The kill comes while the farewell goes out, before the write-back.
  line.on_send = [this](std::string_view text) {
    if (g_line_hung_up) line.DropCarrier();
    if (text.find("Thank you for using") != std::string_view::npos) raise(SIGTERM);
  };
  EXPECT_EQ(testing::ExpectProgramEnd([] { ExitDoor("Y"); }), 0);
  EXPECT_TRUE(platform::EndRequested());
  EXPECT_NE(line.sent().find("reloads."), std::string::npos);  // the farewell went out whole
  EXPECT_EQ(testing::ScreenRow(10).find("Carrier lost"), std::string::npos);
  EXPECT_TRUE(Exists("DOOR.SYS"));
  EXPECT_EQ(line.close_count(), 1);
}

}  // namespace
}  // namespace gatepass::lintel
