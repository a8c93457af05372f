#include "src/door/door_start.h"

#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/upgrade.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/startup.h"

namespace gatepass::door {

void StartDoor(const std::string& command_line) {
  dropfile::DoorState& s = dropfile::State();
  s.ProgramName = kProgramName;
  s.ProgramVersion = kProgramVersion;
  lintel::DoorStartup(command_line);
  // A local test run opens no configuration file at start-up; the door still
  // needs its own lines, from the file the command line names.
  if (lintel::LocalRunRequested()) OpenConfigForLocalRun();
  StartAfterFramework();
}

void StartAfterFramework() {
  ReadDoorConfig();
  lintel::DetectAnsi();
  ApplyMarkerAtStart();
  LogActivity("      * Entered the Gatepass Door at " + LogTime());
  display::ClearScreen(0);
  LoadScreenFile();
  ShowSection(kTitleScreen);
  const dropfile::DoorState& s = dropfile::State();
  display::PrintText(s.BbsProgramName, 7, 0, 0, 0, 10, 0, 1, 1, 0, 1);
  display::PrintText(s.SysopName, 7, 0, 0, 0, 19, 0, 1, 1, 0, 1);
  lintel::PauseForEnter();
}

}  // namespace gatepass::door
