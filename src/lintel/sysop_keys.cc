#include "src/lintel/sysop_keys.h"

#include "src/console/cell_screen.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/call_end.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/lintel/sysop_chat.h"
#include "src/lintel/sysop_shell.h"

namespace gatepass::lintel {

namespace {

using dropfile::State;

// Codes as KeyCodeOf makes them: an extended key is its scan code x 256.
enum SysopKey : int16_t {
  kEscapeKey = 0x1B,
  kAltX = 0x2D00,
  kAltN = 0x3100,
  kF3 = 0x3D00,
  kF4 = 0x3E00,
  kF5 = 0x3F00,
  kF7 = 0x4100,
  kF8 = 0x4200,
  kF9 = 0x4300,
  kF10 = 0x4400,
  kHome = 0x4700,
  kUp = 0x4800,
  kLeft = 0x4B00,
  kRight = 0x4D00,
  kDown = 0x5000,
};

void ToggleFlag(int16_t& flag) {
  flag = flag == dropfile::kTrue ? dropfile::kFalse : dropfile::kTrue;
}

// The switch is shown in the key legend, which is brought up with its new value.
void ToggleSwitch(int16_t& flag) {
  ToggleFlag(flag);
  State().StatusHelpShown = 0;
  display::ToggleSysopHelp();
}

// PCBoard's sysop flag: pressing the key again takes it off.
void ToggleSysopFlag(const char* value) {
  auto& s = State();
  if (s.DropFileKind != dropfile::kKindPcboardSys && s.DropFileKind != dropfile::kKindUsersSys) {
    return;
  }
  s.SysopFlag = s.SysopFlag == value ? " " : value;
  if (s.DisplayOn == dropfile::kTrue) display::DrawStatusLine();
}

// 80 blanks in the current colour, cell by cell so that the last cell of the
// screen does not scroll it.
void FillRow(console::CellScreen& screen, int row) {
  for (int column = 1; column <= console::CellScreen::kColumns; ++column) {
    screen.Put(row, column, ' ', screen.Attribute());
  }
}

// F9: the local screen goes dark (the caller sees everything as before) or
// comes back empty with a fresh status line; what it missed is not redrawn.
void SwitchLocalDisplay() {
  auto& s = State();
  auto& screen = console::Screen();
  if (s.DisplayOn != 0) {
    s.DisplayOn = 0;
    screen.SetWindow(1, 25);
    screen.SetColor(7, 0);
    screen.Locate(1, 1);
    screen.SetCursorVisible(false);
    screen.Clear();
    return;
  }
  s.DisplayOn = dropfile::kTrue;
  screen.SetWindow(1, 25);
  screen.Locate(24, 1);
  screen.SetCursorVisible(true);
  screen.SetColor(0, 7);
  FillRow(screen, 24);
  screen.Locate(25, 1);
  FillRow(screen, 25);
  screen.SetColor(7, 0);
  screen.SetWindow(1, 23);
  screen.Locate(1, 1);
  screen.SetCursorVisible(true);
  display::DrawStatusLine();
}

}  // namespace

bool HandleSysopKey(int16_t key_code) {
  auto& s = State();
  switch (key_code) {
    case kUp:
      s.TimeAdjustMinutes = static_cast<int16_t>(s.TimeAdjustMinutes - 5);
      display::DrawStatusLine();
      break;
    case kDown:
      s.TimeAdjustMinutes = static_cast<int16_t>(s.TimeAdjustMinutes + 5);
      display::DrawStatusLine();
      break;
    case kLeft:
      --s.SecurityLevel;
      display::DrawStatusLine();
      break;
    case kRight:
      ++s.SecurityLevel;
      display::DrawStatusLine();
      break;
    case kEscapeKey:
      if (Framework().InChat == 1) {
        s.InputText = s.Esc;
        return true;
      }
      break;
    case kHome:
      display::ToggleSysopHelp();
      break;
    case kF3:
      ToggleSwitch(s.PrinterOn);
      break;
    case kF4:
      ToggleSwitch(s.PageBell);
      break;
    case kF7:
      ToggleSwitch(s.CallerAlarm);
      break;
    case kF5:
      SysopShell();
      break;
    case kF8:
      NoteCallEnd(CallEnd::kSysopKey, "F8");
      ExitDoor("Y");
    case kF9:
      SwitchLocalDisplay();
      break;
    case kF10:
      if (Framework().InChat == 0) SysopChat();
      break;
    case kAltX:
      ToggleSysopFlag("X");
      break;
    case kAltN:
      ToggleSysopFlag("N");
      break;
    default:
      break;  // no sysop function
  }
  return false;
}

}  // namespace gatepass::lintel
