/*
 * Runs DelaySeconds on the manual clock, so long pauses take no real time and can be checked to
 * the millisecond.
 */
#include "src/services/services.h"

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace gatepass::services {
namespace {

TEST(DelaySecondsTest, WaitsEighteenTicksPerUnitOnTheClock) {
  testing::FakePlatform fake;
  DelaySeconds(0);
  EXPECT_EQ(fake.clock.wait_count(), 0);
  EXPECT_EQ(fake.clock.Now().second, 0);

  DelaySeconds(2);
  EXPECT_EQ(fake.clock.wait_count(), 1);
  EXPECT_EQ(fake.renderer.presents, 1);  // shown before the pause
  const platform::DateTime now = fake.clock.Now();
  EXPECT_EQ(now.second * 1000 + now.millisecond, 1978);  // 36 ticks of 1/18.2 s

  DelaySeconds(100);  // 98.9 s
  const platform::DateTime later = fake.clock.Now();
  // The sum, 100879 ms, reads as 1 min 40 s 879 ms on the clock, hence the minute term.
  EXPECT_EQ(later.minute * 60000 + later.second * 1000 + later.millisecond, 1978 + 98901);
}

}  // namespace
}  // namespace gatepass::services
