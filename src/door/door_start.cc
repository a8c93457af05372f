#include "src/door/door_start.h"

#include "src/console/sysop_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/call_history.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/upgrade.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/node_screen.h"
#include "src/lintel/startup.h"
#include "src/platform/files.h"
#include "src/platform/process.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocTemporaries = 402;

// A door killed while it replaced a file (SIGKILL, a power cut) may have left
// its temporary beside that file; the next run on the node clears the door's
// own from every directory it writes whole files into.
void RemoveStaleTemporaries() {
  display::Trap(platform::RemoveStaleTemporariesBeside("lastcall.GPD").error, kLocTemporaries);
  const std::string& drop_file = dropfile::State().DropFilePath;
  if (!drop_file.empty()) {
    display::Trap(platform::RemoveStaleTemporariesBeside(drop_file).error, kLocTemporaries);
  }
  const std::string& bulletin = Config().CallerBulletinFile;
  if (!bulletin.empty()) {
    display::Trap(platform::RemoveStaleTemporariesBeside(bulletin).error, kLocTemporaries);
  }
}

}  // namespace

void StartDoor(const std::string& command_line) {
  dropfile::DoorState& s = dropfile::State();
  s.ProgramName = kProgramName;
  s.ProgramVersion = kProgramVersion;
  // The marker's entry for this caller goes once the board has the upgrade,
  // whichever way the call ends.
  lintel::SetAfterWriteBack(ReleaseMarkerAfterWriteBack);
  lintel::DoorStartup(command_line);
  NoteCaller();
  // The node is known now, and the caller's line open: sysops elsewhere may
  // attach to the node's console from here on.
  console::PublishConsole(
      console::ConsoleHello{s.ProgramName + s.ProgramVersion, s.NodeNumber, {}, s.UserName});
  if (lintel::LocalRunRequested()) {
    // A local test run opens no configuration file at start-up; the door still
    // needs its own lines, from the file the command line names.
    OpenConfigForLocalRun();
  } else {
    // From here on the door holds a caller's data: a board or service manager
    // that stops it with a kill gets the drop file back, as on a hang-up.
    platform::SetKillMode(platform::KillMode::kHangUp);
  }
  StartAfterFramework();
}

void StartAfterFramework() {
  ReadDoorConfig();
  RemoveStaleTemporaries();
  lintel::DetectAnsi();
  ApplyMarkerAtStart();
  LogActivity("      * Entered the Gatepass Door at " + LogTime());
  display::ClearScreen(0);
  LoadScreenFile();
  lintel::ShowNodeScreen("title");
  ShowSection(kTitleScreen);
  const dropfile::DoorState& s = dropfile::State();
  display::PrintText(s.BbsProgramName, 7, 0, 0, 0, 10, 0, 1, 1, 0, 1);
  display::PrintText(s.SysopName, 7, 0, 0, 0, 19, 0, 1, 1, 0, 1);
  lintel::PauseForEnter();
}

}  // namespace gatepass::door
