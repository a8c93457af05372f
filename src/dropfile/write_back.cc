#include "src/dropfile/write_back.h"

#include <utility>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/drop_file_screens.h"
#include "src/dropfile/pcboard_write.h"
#include "src/dropfile/text_writers.h"
#include "src/platform/errors.h"
#include "src/services/services.h"

namespace gatepass::dropfile {

namespace {

// Only the sysop sees this: there is no drop file to return to the BBS.
void ShowWriteError() {
  DrawErrorBanner();
  console::Screen().Print("Error writing System File!!");
  services::PresentScreen();
  services::DelaySeconds(4);
}

// A call that the drop file gave as local and GATEPASS_LINE put on a line
// goes back to the BBS with the port and speed it wrote; the door runs on as
// a remote call once the file is written.
class LineFieldsAsRead {
 public:
  explicit LineFieldsAsRead(DoorState& s) : s_(s), active_(s.RemoteByLineSetting != 0) {
    if (!active_) return;
    std::swap(s_.ComPort, s_.ComPortAsRead);
    std::swap(s_.ConnectSpeed, s_.ConnectSpeedAsRead);
  }
  ~LineFieldsAsRead() {
    if (!active_) return;
    std::swap(s_.ComPort, s_.ComPortAsRead);
    std::swap(s_.ConnectSpeed, s_.ConnectSpeedAsRead);
  }
  LineFieldsAsRead(const LineFieldsAsRead&) = delete;
  LineFieldsAsRead& operator=(const LineFieldsAsRead&) = delete;

 private:
  DoorState& s_;
  bool active_;
};

bool g_log_off_written_back = false;

}  // namespace

bool LogOffWrittenBack() { return g_log_off_written_back; }
void NoteLogOffWrittenBack() { g_log_off_written_back = true; }
void ForgetLogOffWrittenBack() { g_log_off_written_back = false; }

void WriteBackDropFile() {
  DoorState& s = State();
  LineFieldsAsRead as_read(s);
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
    case kKindDoor32Sys:  // boards that write DOOR32.SYS never read it back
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
      if (s.LogOffRequested != 0) NoteLogOffWrittenBack();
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
