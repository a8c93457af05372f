#include "src/door/leaving.h"

#include <string>

#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/upgrade_marker.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/call_end.h"
#include "src/lintel/exit_door.h"

namespace gatepass::door {

namespace {

constexpr const char* kFarewellFrom = "Gatepass comes to you from The Lintel Works BBS";
constexpr const char* kFarewellBoard = "The Lintel Works BBS  (555) 555-0143  V.32bis 14400";
constexpr const char* kFarewellCity = "Springfield, Oregon";

void FarewellLine(const std::string& text, int16_t fg) {
  display::PrintText(text, fg, 0, 0, 0, 0, 0, 1, 1, 0, 0);
}

void Farewell(const std::string& first_line, int16_t fg2, int16_t fg3) {
  display::ClearScreen(0);
  display::NewLines(7);
  FarewellLine(first_line, 11);
  display::NewLines(2);
  FarewellLine(kFarewellBoard, fg2);
  FarewellLine(kFarewellCity, fg3);
  display::NewLines(4);
}

}  // namespace

void QuitToBbs() {
  lintel::NoteCallEnd(lintel::CallEnd::kQuit);
  Farewell(std::string(kFarewellFrom) + " ", 9, 15);
  LogActivity("      * Exited Gatepass Door at " + LogTime());
  LeaveMarkerWithTheCaller();
  lintel::ExitDoor("N");
}

void LogOffFromDoor() {
  lintel::NoteCallEnd(lintel::CallEnd::kLogOff);
  Farewell(std::string(kFarewellFrom) + "!", 15, 11);
  dropfile::State().UserinfoLine16 = "Y";
  LogActivity("      * Logged off from the Gatepass Door at " + LogTime());
  LeaveMarkerWithTheCaller();
  lintel::ExitDoor("G");
}

}  // namespace gatepass::door
