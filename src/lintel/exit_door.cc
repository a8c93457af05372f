#include "src/lintel/exit_door.h"

#include <algorithm>
#include <string>

#include "src/console/cell_screen.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/dropfile/write_back.h"
#include "src/lintel/framework.h"
#include "src/lintel/hang_up.h"
#include "src/lintel/startup.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

// How long the door waits at most, when it leaves, for its last screen to
// leave the line.
constexpr int kLeavingLimitMs = 2000;

constexpr int16_t kExitLogOff = 62;
constexpr int16_t kExitLogOffCallinfo = 1;  // CALLINFO.BBS and USERINFO.DAT boards

// Blanks that centre `visible` for a caller without ANSI: the text counts at
// most 78 characters, halves round to the even number.
std::string PlainPad(const std::string& visible) {
  size_t length = std::min<size_t>(visible.size(), 78);
  int64_t pad = dropfile::RoundHalfEven((80.0 - static_cast<double>(length)) / 2.0);
  return std::string(static_cast<size_t>(pad), ' ');
}

// One farewell line: centred with its markup for an ANSI caller, padded by
// hand for a plain one (whose copy has the markup stripped).
void FarewellLine(const std::string& visible, const std::string& marked, int16_t fg) {
  if (dropfile::State().AnsiDetected == dropfile::kTrue) {
    display::PrintText(marked, fg, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  } else {
    display::PrintText(PlainPad(visible) + marked, fg, 0, 0, 0, 0, 0, 1, 0, 0, 1);
  }
}

void Farewell() {
  const dropfile::DoorState& state = dropfile::State();
  display::NewLines(1);
  FarewellLine("Thank you for using " + state.ProgramName,
               "Thank you for using ^" + state.ProgramName + "^", 14);
  display::NewLines(1);
  std::string bbs = dropfile::Trim(state.BbsProgramName);
  FarewellLine("Please wait while " + bbs + " reloads.", "Please wait while |" + bbs + "| reloads.",
               11);
  display::PrintText(" ", 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
}

AfterWriteBack g_after_write_back = nullptr;

int16_t LogOffExitCode() {
  const dropfile::DoorState& state = dropfile::State();
  const bool callinfo_style = state.DropFileKind == dropfile::kKindCallinfoBbs ||
                              state.DropFileKind == dropfile::kKindUserinfoDat;
  return callinfo_style ? kExitLogOffCallinfo : kExitLogOff;
}

// A failure after the drop file told the board the caller logged off (a
// caller log or marker that cannot be written): the board ends the call by
// what the file says, so the exit code and the hang-up must say the same, or
// the next caller would find this one's line up and the board confused.
void EndLoggedOffCall() {
  if (!dropfile::LogOffWrittenBack()) return;
  platform::SetExitCode(LogOffExitCode());
  if (dropfile::State().LocalMode == 0) HangUp();
}

}  // namespace

void SetAfterWriteBack(AfterWriteBack step) { g_after_write_back = step; }

void ExitDoor(std::string_view mode) {
  dropfile::DoorState& state = dropfile::State();
  std::string letter = dropfile::UpperCase(mode);

  CloseConfigFile();

  if (LocalRunRequested()) {
    console::CellScreen& screen = console::Screen();
    screen.NewLine();
    screen.Print("Returning you to DOS");
    screen.NewLine();
  } else {
    // A kill from here on is only noted: the door is on its way out already,
    // and the write-back must run once and to its end.
    platform::SetKillMode(platform::KillMode::kLeaving);
    if (letter == "Y") Farewell();
    if (letter == "G") state.LogOffRequested = 1;
    if (state.LogOffRequested == 1) display::SetFatalErrorEnding(&EndLoggedOffCall);
    dropfile::WriteBackDropFile();
    if (g_after_write_back != nullptr) g_after_write_back();
    // The drop file is written once. A carrier that drops from here on (while
    // the log-off texts go out) must not run the carrier-loss exit, which would
    // write it, and PCBoard's caller log, a second time.
    services::DisarmCarrierNotice();
    // Nothing is left to lose: a kill during the hang-up ends the door at once.
    platform::SetKillMode(platform::KillMode::kEndAtOnce);
  }

  display::SetFatalErrorEnding(nullptr);
  if (state.LogOffRequested == 1) {
    platform::SetExitCode(LogOffExitCode());
    display::NewLines(1);
    display::PrintText("Minutes Used:" + dropfile::SignedText(state.MinutesUsed), 11, 0, 0, 0, 0, 0,
                       1, 0, 0, 0);
    display::NewLines(1);
    display::PrintText("Thanks for calling, " + state.UserFirstName + "!", 10, 0, 0, 0, 0, 0, 1, 0,
                       0, 0);
    if (state.LocalMode == 0) HangUp();
  }

  if (state.LocalMode == 0) {
    services::DisarmCarrierNotice();
    // The last screen goes out before the door ends: a board that stops
    // relaying the line once the door's process has ended would lose it.
    services::Platform().line->WaitSent(kLeavingLimitMs);
    services::Platform().line->Close();
  }

  CloseConfigFile();
  services::PresentScreen();
  platform::EndProgram();
}

}  // namespace gatepass::lintel
