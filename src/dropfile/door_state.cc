/*
 * Keeps the door's shared record and works out the caller's minutes used and left from a clock
 * reading, storing both in the record it is given.
 */
#include "src/dropfile/door_state.h"

#include <iterator>

namespace gatepass::dropfile {

const char* DropFileKindName(int16_t kind) {
  static constexpr const char* kNames[] = {"none (a local run)", "PCBOARD.SYS",  "USERS.SYS",
                                           "DOOR.SYS",           "CALLINFO.BBS", "CHAIN.TXT",
                                           "DORINFOx.DEF",       "SFDOORS.DAT",  "USERINFO.DAT",
                                           "GTUSER.BBS",         "TRIBBS.SYS",   "DOOR32.SYS"};
  // The table is indexed by DropFileKindValue, so its order must follow that enum.
  if (kind < 0 || kind >= static_cast<int16_t>(std::size(kNames))) return "unknown";
  return kNames[kind];
}

DoorState& State() {
  static DoorState state;
  return state;
}

TimeModel UpdateTimeModel(DoorState& state, int hours, int minutes) {
  TimeModel model;
  int minute_of_day = hours * 60 + minutes;
  // A door start at 1430 read at 00:10 gives 10, raised to 1450, so 20 minutes in the door.
  if (minute_of_day < state.DoorStartMinute) minute_of_day += 1440;
  model.MinuteOfDay = static_cast<int16_t>(minute_of_day);
  model.MinutesInDoor = static_cast<int16_t>(minute_of_day - state.DoorStartMinute);

  int used = minute_of_day - state.LogonMinute;
  if (used < 0) used += 1440;
  state.MinutesUsed = static_cast<int16_t>(used);

  // Counted afresh from the entry value, so repeated calls do not subtract the same minutes twice.
  int left = state.TimeLeftAtEntry - state.TimeAdjustMinutes - model.MinutesInDoor;
  state.MinutesLeft = static_cast<int16_t>(left <= 0 ? 0 : left);
  return model;
}

}  // namespace gatepass::dropfile
