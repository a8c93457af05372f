/*
 * Checks the minute arithmetic behind the caller's remaining time: use is counted from logon, time
 * left from the door's start, and both must survive midnight.
 */
#include "src/dropfile/door_state.h"

#include <gtest/gtest.h>

namespace gatepass::dropfile {
namespace {

DoorState Caller(int16_t logon_minute, int16_t door_start, int16_t time_left) {
  DoorState s;
  s.LogonMinute = logon_minute;
  s.DoorStartMinute = door_start;
  s.TimeLeftAtEntry = time_left;
  return s;
}

TEST(TimeModel, CountsMinutesInTheDoorAndSinceLogon) {
  DoorState s = Caller(600, 610, 60);  // logon 10:00, door 10:10
  TimeModel m = UpdateTimeModel(s, 10, 25);
  EXPECT_EQ(m.MinuteOfDay, 625);
  EXPECT_EQ(m.MinutesInDoor, 15);
  EXPECT_EQ(s.MinutesUsed, 25);
  EXPECT_EQ(s.MinutesLeft, 45);
}

TEST(TimeModel, KeepsCountingAcrossMidnight) {
  DoorState s = Caller(1430, 1435, 30);  // logon 23:50, door 23:55
  TimeModel m = UpdateTimeModel(s, 0, 5);
  EXPECT_EQ(m.MinuteOfDay, 1445);
  EXPECT_EQ(m.MinutesInDoor, 10);
  EXPECT_EQ(s.MinutesUsed, 15);
  EXPECT_EQ(s.MinutesLeft, 20);
}

TEST(TimeModel, LogonBeforeMidnightAndDoorAfter) {
  // Use is 10 minutes before midnight plus 20 after, 30; only 10 of them were in the door, so 20
  // of 30 remain.
  DoorState s = Caller(1430, 10, 30);  // logon 23:50, door 00:10
  UpdateTimeModel(s, 0, 20);
  EXPECT_EQ(s.MinutesUsed, 30);
  EXPECT_EQ(s.MinutesLeft, 20);
}

TEST(TimeModel, SysopTimeAndTheFloorAtZero) {
  DoorState s = Caller(600, 600, 10);
  // The adjustment is subtracted, so a negative one adds time: 10 - 0 - (-10) = 20.
  s.TimeAdjustMinutes = -10;  // the sysop gave ten minutes
  UpdateTimeModel(s, 10, 0);
  EXPECT_EQ(s.MinutesLeft, 20);
  s.TimeAdjustMinutes = 0;
  UpdateTimeModel(s, 10, 30);
  EXPECT_EQ(s.MinutesLeft, 0);
}

}  // namespace
}  // namespace gatepass::dropfile
