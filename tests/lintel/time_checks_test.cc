/*
 * Checks how the door watches time and carrier while it waits for input, and how it ends when
 * either runs out. A test sets the shared state and the fake clock, picks a last-activity time in
 * seconds since midnight, and makes one or more passes through CheckTime, which may change that
 * time through its reference. Passes that end the door run inside ExpectProgramEnd. The result is
 * then read from the bytes sent to the caller, the local screen, and the fake line's record of
 * closes and opens.
 */
#include "src/lintel/time_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/platform/errors.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

using dropfile::State;

class TimeChecksTest : public LintelTest {
 protected:
  TimeChecksTest() {
    // Plenty of time left, so the expiry check stays quiet unless a test lowers it.
    State().MinutesLeft = 60;
    State().DropFileKind = dropfile::kKindChainTxt;  // nothing is written back
    State().ProgramName = "Gatepass";
    State().BbsProgramName = "PCBoard";
  }
  // A sysop at the local keyboard with the display on. RemoteCaller is the counterpart for tests
  // that need a line.
  void LocalCaller() {
    State().LocalMode = 1;
    State().ConnectSpeed = "LOCAL";
    State().DisplayOn = dropfile::kTrue;
    State().CursorRow = 1;
    State().CursorColumn = 1;
  }
  // Searches row by row, so it doesn't matter where the message was placed, but text that wraps
  // onto a second row is not found.
  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (testing::ScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(TimeChecksTest, SecondsNowCountsFromMidnight) {
  fake.clock.SetTime(1, 2, 3);
  // 1 * 3600 + 2 * 60 + 3 = 3723.
  EXPECT_EQ(SecondsNow(), 3723);
  fake.clock.SetTime(0, 0, 0);
  EXPECT_EQ(SecondsNow(), 0);
}

TEST_F(TimeChecksTest, UnsetActivityTimeStartsNow) {
  LocalCaller();
  // Zero means that no activity was noted yet. CheckTime replaces it with the present time, here
  // noon, instead of seeing twelve hours of silence.
  int32_t activity = 0;
  CheckTime(activity);
  EXPECT_EQ(activity, 12 * 3600);
  EXPECT_EQ(Framework().KeyboardTimeoutSeconds, 300);
}

TEST_F(TimeChecksTest, KeyboardTimeoutAfterMoreThanFiveMinutes) {
  RemoteCaller(0);
  int32_t activity = SecondsNow();
  // The limit itself is still allowed: 300 seconds pass in silence, and the 301 seconds set
  // further down end the door.
  fake.clock.SetTime(12, 5, 0);  // exactly 300 seconds
  CheckTime(activity);
  EXPECT_TRUE(line.sent().empty());

  fake.clock.SetTime(12, 5, 1);
  int64_t before = ClockMs(fake.clock);
  EXPECT_EQ(testing::ExpectProgramEnd([&] { CheckTime(activity); }), 0);

  const std::string& sent = line.sent();
  size_t message = sent.find("Keyboard timeout after 5.0 minutes . . .");
  ASSERT_NE(message, std::string::npos) << sent;
  EXPECT_NE(sent.find('\a', message), std::string::npos);
  EXPECT_NE(sent.find("Thank you for using Gatepass", message), std::string::npos);
  // Measured on the fake clock: the ending itself waits about three seconds.
  EXPECT_GE(ClockMs(fake.clock) - before, 2900);
  EXPECT_TRUE(ScreenShows("Keyboard timeout after 5.0 minutes . . ."));
}

TEST_F(TimeChecksTest, ShorterConfiguredTimeoutIsRaisedToFiveMinutes) {
  LocalCaller();
  Framework().KeyboardTimeoutSeconds = 59;
  int32_t activity = SecondsNow();
  // 240 idle seconds are more than the configured 59 but less than 300, so the door survives only
  // if the limit is raised before it is applied.
  fake.clock.SetTime(12, 4, 0);
  CheckTime(activity);
  EXPECT_EQ(Framework().KeyboardTimeoutSeconds, 300);
}

TEST_F(TimeChecksTest, PromptBeforeMidnightTimesOutAfterIt) {
  LocalCaller();
  fake.clock.SetTime(23, 59, 0);
  int32_t activity = SecondsNow();
  // 23:59:00 is second 86340 and 00:04:00 is second 240; with a day of 86400 added, the idle time
  // is exactly 300 and the door goes on. One second later it ends.
  fake.clock.Set(platform::DateTime{1993, 12, 22, 0, 4, 0, 0});
  CheckTime(activity);
  fake.clock.SetTime(0, 4, 1);
  testing::ExpectProgramEnd([&] { CheckTime(activity); });
  EXPECT_TRUE(ScreenShows("Keyboard timeout after 5.0 minutes . . ."));
}

TEST_F(TimeChecksTest, FewerThanTwoMinutesLeftEndsTheDoor) {
  for (int16_t left : {2, 1, 0}) {
    SCOPED_TRACE(left);
    // The search covers the whole screen, so the message left by the case of 1 would satisfy the
    // case of 0.
    console::Screen().Reset();
    LocalCaller();
    State().MinutesLeft = left;
    int32_t activity = SecondsNow();
    // Two minutes is the lowest value that lets the door go on.
    if (left >= 2) {
      CheckTime(activity);
      EXPECT_FALSE(ScreenShows("Sorry, but your time has expired!"));
    } else {
      EXPECT_EQ(testing::ExpectProgramEnd([&] { CheckTime(activity); }), 0);
      EXPECT_TRUE(ScreenShows("Sorry, but your time has expired!"));
    }
  }
}

TEST_F(TimeChecksTest, ExpiredTimeReachesTheCallerWithABell) {
  RemoteCaller(0);
  State().MinutesLeft = 1;
  int32_t activity = SecondsNow();
  testing::ExpectProgramEnd([&] { CheckTime(activity); });
  size_t message = line.sent().find("Sorry, but your time has expired!");
  ASSERT_NE(message, std::string::npos);
  // Searched from the message onwards, so a bell sent earlier doesn't count.
  EXPECT_NE(line.sent().find('\a', message), std::string::npos);
}

TEST_F(TimeChecksTest, LocalCursorGoesBackToTheSharedPosition) {
  LocalCaller();
  State().CursorRow = 7;
  State().CursorColumn = 33;
  // Moves only the console's cursor, as drawing on the status rows would. CheckTime has to bring
  // it back to the position kept in the state.
  console::Screen().Locate(24, 1);
  int32_t activity = SecondsNow();
  CheckTime(activity);
  EXPECT_EQ(console::Screen().Row(), 7);
  EXPECT_EQ(console::Screen().Column(), 33);
}

// Runs CheckTime as the input loop would, one pass every 100 ms, for `seconds`
// of silence; returns the re-opens seen at each second of idle time.
std::map<int, int> ReopensBySecond(platform::ManualClock& clock, ScriptedLine& line, int seconds) {
  std::map<int, int> reopens;
  int32_t activity = SecondsNow();
  while (SecondsNow() - activity < seconds) {
    int opens_before = line.open_count();
    // Taken before the call, because a re-open moves the clock on by two seconds and would be
    // booked under a later second.
    int idle = SecondsNow() - activity;
    CheckTime(activity);
    if (line.open_count() > opens_before) reopens[idle] += line.open_count() - opens_before;
    clock.AdvanceMs(100);
  }
  return reopens;
}

TEST_F(TimeChecksTest, IdleRemoteLineIsReopenedInsideEachWindow) {
  RemoteCaller(0);
  services::ArmCarrierNotice(&CarrierLost);

  // 130 seconds cover both windows, 50 to 55 and 110 to 115. In the first, re-opens begin at about
  // 50, 52 and 54 seconds; the next pass falls at 56, outside it.
  std::map<int, int> reopens = ReopensBySecond(fake.clock, line, 130);

  int first = 0;
  int second = 0;
  for (auto [idle, count] : reopens) {
    EXPECT_TRUE((idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115)) << idle;
    (idle < 100 ? first : second) += count;
  }
  // Each re-open waits two seconds, so a six-second window sees three.
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(line.close_count(), 6);
  EXPECT_TRUE(line.is_open());
  // Closing the line on purpose must neither set off the carrier notice nor leave it switched off
  // afterwards.
  EXPECT_TRUE(services::CarrierNoticeArmed());
  EXPECT_EQ(State().LocalMode, 0);
  // Closed, two seconds, opened again.
  ASSERT_GE(line.stamps.size(), 2u);
  EXPECT_EQ(line.stamps[0].first, "close");
  EXPECT_EQ(line.stamps[1].first, "open");
  EXPECT_GE(line.stamps[1].second - line.stamps[0].second, 1900);
}

TEST_F(TimeChecksTest, ReopenUsesTheStartupMode) {
  RemoteCaller(0);
  Framework().UseFossil = 0;
  Framework().IrqNumber = 5;
  // Backdating the activity puts a single pass inside the first window without moving the clock;
  // 110 does the same for the second.
  int32_t activity = SecondsNow() - 50;
  CheckTime(activity);
  EXPECT_EQ(line.last_fossil(), 0);
  EXPECT_EQ(line.last_irq, 5);
  EXPECT_EQ(line.last_port(), 2);

  Framework().UseFossil = 1;
  activity = SecondsNow() - 110;
  CheckTime(activity);
  EXPECT_EQ(line.last_fossil(), 1);
  EXPECT_EQ(Framework().FossilStatus, line::kFossilPresent);
}

TEST_F(TimeChecksTest, LocalRunNeverReopens) {
  LocalCaller();
  // Long enough to pass both windows.
  std::map<int, int> reopens = ReopensBySecond(fake.clock, line, 200);
  EXPECT_TRUE(reopens.empty());
  EXPECT_EQ(line.open_count(), 0);
  EXPECT_EQ(line.close_count(), 0);
}

TEST_F(TimeChecksTest, ReopenWithoutCarrierIsCarrierLoss) {
  RemoteCaller(0);
  line.DropCarrier();
  int32_t activity = SecondsNow() - 50;
  EXPECT_EQ(testing::ExpectProgramEnd([&] { CheckTime(activity); }), 0);
  // The notice begins at column 20 of row 10, and the board's name in it comes from
  // BbsProgramName.
  EXPECT_EQ(testing::ScreenRow(10).substr(19, 33), "Carrier lost ... Loading PCBoard ");
  EXPECT_FALSE(services::CarrierNoticeArmed());
}

TEST_F(TimeChecksTest, LineThatWillNotReopenIsCarrierLossNotAFatalError) {
  RemoteCaller(0);
  line.set_open_error(platform::kErrDeviceUnavailable);
  int32_t activity = SecondsNow() - 50;
  EXPECT_EQ(testing::ExpectProgramEnd([&] { CheckTime(activity); }), 0);
  EXPECT_EQ(testing::ScreenRow(10).substr(19, 32), "Carrier lost ... Loading PCBoard");
  // A failed open is an ordinary end here, with exit code 0 and no error file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "LINTEL.ERR"));
}

TEST_F(TimeChecksTest, FossilThatStopsAnsweringAtReopenEndsWithTheFarewell) {
  RemoteCaller(0);
  Framework().UseFossil = 1;
  line.set_fossil_answer(0);
  int32_t activity = SecondsNow() - 52;
  int64_t before = ClockMs(fake.clock);
  EXPECT_EQ(testing::ExpectProgramEnd([&] { CheckTime(activity); }), 0);
  size_t message = line.sent().find("Fossil driver not initialized!");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(line.sent().find("Thank you for using Gatepass", message), std::string::npos);
  // Two seconds for the re-open, then about five for the message and farewell.
  EXPECT_GE(ClockMs(fake.clock) - before, 2000 + 4900);
}

TEST_F(TimeChecksTest, CarrierLostShowsTheLocalNoticeAndReturnsSilently) {
  RemoteCaller(0);
  line.DropCarrier();
  services::ArmCarrierNotice(&CarrierLost);

  EXPECT_EQ(testing::ExpectProgramEnd([] { CarrierLost(); }), 0);

  EXPECT_EQ(testing::ScreenRow(10).substr(19, 32), "Carrier lost ... Loading PCBoard");
  EXPECT_EQ(console::Screen().At(10, 20).attr, 12);
  // "Carrier lost ... " is 17 characters long, so column 20 + 17 = 37 is where "Loading" starts,
  // in its second colour.
  EXPECT_EQ(console::Screen().At(10, 37).attr, 11);
  EXPECT_EQ(line.sent().find("Thank you"), std::string::npos);
  EXPECT_EQ(line.close_count(), 1);
}

TEST_F(TimeChecksTest, CarrierLostWithDisplayOffLeavesTheScreen) {
  RemoteCaller(0);
  State().DisplayOn = 0;
  line.DropCarrier();
  EXPECT_EQ(testing::ExpectProgramEnd([] { CarrierLost(); }), 0);
  // The door still ends with code 0; only the drawing is left out.
  EXPECT_EQ(testing::ScreenRow(10).find("Carrier lost"), std::string::npos);
}

TEST_F(TimeChecksTest, CarrierNoticeDuringASendEndsTheDoorOnce) {
  RemoteCaller(0);
  services::ArmCarrierNotice(&CarrierLost);
  line.DropCarrier();
  // The send finds the carrier gone and the armed notice ends the door from within it. A single
  // close shows that the ending doesn't set off the notice again.
  EXPECT_EQ(testing::ExpectProgramEnd([] { services::KitSend("hello"); }), 0);
  EXPECT_EQ(line.close_count(), 1);
  EXPECT_NE(testing::ScreenRow(10).find("Carrier lost ..."), std::string::npos);
}

}  // namespace
}  // namespace gatepass::lintel
