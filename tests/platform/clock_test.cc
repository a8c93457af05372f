/*
 * Checks that simulated time follows the calendar and that waits end for the right reason.
 * ManualClock is moved by hand and its waits take no real time, so exact values can be compared.
 * SystemClock runs against real descriptors and real time, so its tests use only bounds.
 */
#include "src/platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "src/platform/process.h"

namespace gatepass::platform {
namespace {

TEST(ManualClock, AdvancesAcrossMidnightMonthsAndYears) {
  struct Case {
    DateTime start;
    int64_t ms;
    DateTime end;
  } cases[] = {
      {{1993, 12, 21, 23, 59, 59, 500}, 600, {1993, 12, 22, 0, 0, 0, 100}},
      {{1993, 12, 31, 23, 0, 0, 0}, 3600000, {1994, 1, 1, 0, 0, 0, 0}},
      {{1996, 2, 28, 12, 0, 0, 0}, 86400000, {1996, 2, 29, 12, 0, 0, 0}},
      {{1900, 2, 28, 12, 0, 0, 0}, 86400000, {1900, 3, 1, 12, 0, 0, 0}},
      {{1993, 1, 31, 0, 0, 0, 0}, 3 * 86400000LL, {1993, 2, 3, 0, 0, 0, 0}},
      {{1994, 1, 1, 0, 0, 0, 0}, -1000, {1993, 12, 31, 23, 59, 59, 0}},
      {{1996, 3, 1, 0, 0, 0, 0}, -86400000, {1996, 2, 29, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    clock.Set(c.start);
    clock.AdvanceMs(c.ms);
    auto fields = [](const DateTime& d) {
      return std::array<int, 7>{d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond};
    };
    EXPECT_EQ(fields(clock.Now()), fields(c.end)) << c.ms;
  }
}

TEST(ManualClock, WaitMovesTimeUnlessTheTestReportsInput) {
  ManualClock clock;
  clock.Set({1993, 12, 21, 12, 0, 0, 0});
  // With no hook set, a wait runs its full length: noon plus 1500 ms is 12:00:01.500.
  EXPECT_FALSE(clock.Wait({}, 1500));
  EXPECT_EQ(SecondsOfDay(clock.Now()), 12 * 3600 + 1);
  EXPECT_EQ(clock.Now().millisecond, 500);
  clock.OnWait = [](ManualClock&, int timeout_ms) { return timeout_ms == 1000; };
  EXPECT_TRUE(clock.Wait({}, 1000));
  EXPECT_EQ(clock.Now().millisecond, 500);  // input came: no time passed
  EXPECT_EQ(clock.wait_count(), 2);
}

TEST(SecondsOfDay, CountsFromMidnight) {
  EXPECT_EQ(SecondsOfDay({1993, 12, 21, 0, 0, 0, 999}), 0);
  EXPECT_EQ(SecondsOfDay({1993, 12, 21, 23, 59, 59, 0}), 86399);
  // 12 * 3600 + 30 * 60 + 15 = 45015; milliseconds are dropped, not rounded.
  EXPECT_EQ(SecondsOfDay({1993, 12, 21, 12, 30, 15, 0}), 45015);
}

TEST(SystemClock, WaitsForInputOrTheTimeout) {
  SystemClock clock;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::array<int, 2> fds = {-1, p[0]};  // a negative descriptor is ignored
  EXPECT_FALSE(clock.Wait(fds, 20));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  // The byte is already in the pipe, so this returns at once; 5000 is only an upper limit.
  EXPECT_TRUE(clock.Wait(fds, 5000));
  close(p[1]);
  close(p[0]);
  DateTime now = clock.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_LT(now.millisecond, 1000);
}

// A kill or hang-up just before a wait must still end it: the handlers mark
// a descriptor that every wait of the system clock polls.
TEST(SystemClock, AWakeMarkedBeforeTheWaitEndsItOnce) {
  // Comes first, since the wake descriptor checked next must exist before a mark can be set.
  InstallEndSignals();
  ASSERT_GE(WaitWakeFd(), 0);
  SystemClock clock;
  WakeWaits();
  const int64_t before = MonotonicMs();
  EXPECT_TRUE(clock.Wait({}, 5000));
  EXPECT_LT(MonotonicMs() - before, 1000);
  EXPECT_FALSE(clock.Wait({}, 20));  // the mark was taken
}

}  // namespace
}  // namespace gatepass::platform
