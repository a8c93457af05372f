#include "src/dropfile/write_back.h"

#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/pcboard_write.h"
#include "src/dropfile/text_writers.h"
#include "src/platform/cell_screen.h"
#include "src/platform/local_console.h"
#include "src/platform/services.h"

namespace gatepass::dropfile {

namespace {

// Only the sysop sees this: there is no drop file to return to the BBS.
void ShowWriteError() {
  display::DrawErrorBanner();
  platform::Screen().Print("Error writing System File!!");
  platform::PresentScreen();
  platform::DelaySeconds(4);
}

}  // namespace

void WriteBackDropFile() {
  DoorState& s = State();
  switch (s.DropFileKind) {
    case kKindPcboardSys:
      WritePcboardSys();
      break;
    case kKindUsersSys:
      WriteUsersSys();
      break;
    case kKindDoorSys:
      WriteDoorSys();
      break;
    case kKindCallinfoBbs:
      WriteCallinfoBbs();
      break;
    case kKindChainTxt:
    case kKindGtuserBbs:
      break;
    case kKindDorinfoDef:
      WriteDorinfoDef();
      break;
    case kKindSfdoorsDat:
      WriteSfdoorsDat();
      break;
    case kKindUserinfoDat:
      // Only USERINFO.DAT goes back, not the DOOR.SYS read beside it.
      // assign() rather than = "Y": GCC 12 sees a false overlap in the latter.
      if (s.LogOffRequested != 0) s.UserinfoLine16.assign(1, 'Y');
      WriteUserinfoDat();
      break;
    case kKindTribbsSys:
      WriteTribbsSys();
      break;
    default:
      ShowWriteError();
      break;
  }
}

}  // namespace gatepass::dropfile
