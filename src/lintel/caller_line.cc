#include "src/lintel/caller_line.h"

#include <string>

#include "src/display/fatal_error.h"
#include "src/dropfile/text.h"
#include "src/line/line_choice.h"
#include "src/platform/errors.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"

namespace gatepass::lintel {

namespace {

// The error log's location of a caller's line that cannot be used.
constexpr int16_t kLocCallerLine = 109;

constexpr int16_t kCommLocal = 0;

const char* CommTypeName(int16_t comm_type) { return comm_type == 1 ? "serial" : "telnet"; }

// The speed a local call's drop file still holds: DOOR.SYS line 2 (or the
// DOOR32.SYS speed line), the locked speed, the number that starts the
// DORINFOx.DEF or CHAIN.TXT speed line; "0" when none holds a speed.
std::string SpeedAsRead(const dropfile::DoorState& state) {
  const std::string baud_word = state.BaudText.substr(0, state.BaudText.find(' '));
  for (const std::string* text : {&state.BaudRateText, &state.LockedSpeed, &baud_word}) {
    if (dropfile::TextToNumber(*text) > 0) return *text;
  }
  return "0";
}

}  // namespace

CallerLineChoice ChooseCallerLine(const dropfile::DoorState& state, const std::string& line_env,
                                  const std::function<std::string(int)>& descriptor_problem) {
  CallerLineChoice choice;
  const bool line_named = !line_env.empty();
  // The sysop's GATEPASS_LINE wins over the handle: a board may write a
  // handle that means something only in its own process.
  if (state.DropFileKind == dropfile::kKindDoor32Sys && state.Door32CommType != kCommLocal &&
      !line_named) {
    const int32_t handle = state.Door32Handle;
    const std::string comm = "DOOR32.SYS comm type " + std::to_string(state.Door32CommType) + " (" +
                             CommTypeName(state.Door32CommType) + ")";
    if (handle <= 0) {
      choice.problem = comm + " hands over no line: line 2 is " + std::to_string(handle) +
                       " and GATEPASS_LINE is not set";
      return choice;
    }
    const std::string why = descriptor_problem(handle);
    if (!why.empty()) {
      choice.problem = comm + " hands over descriptor " + std::to_string(handle) +
                       " as the caller's line, but " + why;
      return choice;
    }
    choice.setting = "fd:" + std::to_string(handle);
  }
  // Without this a BBS that writes COM0 (or no port at all) for its callers
  // would leave the door silent on a line nobody reads until the keyboard
  // time-out ends it.
  choice.make_remote = line_named && state.LocalMode == 1;
  return choice;
}

void MakeCallRemote(dropfile::DoorState& state) {
  state.RemoteByLineSetting = dropfile::kTrue;
  state.ComPortAsRead = state.ComPort;
  state.ConnectSpeedAsRead = state.ConnectSpeed;
  // Port 0 is no line to the system line; any other number opens the line
  // the setting names.
  if (state.ComPort == 0) state.ComPort = 1;
  state.ConnectSpeed = SpeedAsRead(state);
  state.LocalMode = 0;
}

void SettleCallerLine() {
  dropfile::DoorState& state = dropfile::State();
  const CallerLineChoice choice =
      ChooseCallerLine(state, platform::GetEnv("GATEPASS_LINE"), line::DescriptorLineProblem);
  if (!choice.problem.empty()) {
    platform::WriteStandardError(choice.problem);
    display::ReportFatalError(platform::kErrDeviceUnavailable, kLocCallerLine);
  }
  if (!choice.setting.empty()) line::SetCallerLineSetting(choice.setting);
  if (choice.make_remote) MakeCallRemote(state);
}

}  // namespace gatepass::lintel
