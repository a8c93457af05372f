#include "src/lintel/startup.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/display/status_line.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/drop_file_screens.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/lintel/call_end.h"
#include "src/lintel/caller_line.h"
#include "src/lintel/charset_probe.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/lintel/time_checks.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

// Location numbers of the start-up's checkpoints in the error log.
constexpr int16_t kLocConfigOpen = 101;
constexpr int16_t kLocConfigLines = 102;
constexpr int16_t kLocLineOpen = 108;

constexpr char kEscape = 27;
constexpr int16_t kFlowBoth = 3;  // XON/XOFF and RTS/CTS

using dropfile::State;

// Replaces the first occurrence of `token` by `value`; a second occurrence of
// the same token stays as written, as BBS configurations have always seen it.
void ExpandFirst(std::string& text, std::string_view token, const std::string& value) {
  size_t at = text.find(token);
  if (at != std::string::npos) text.replace(at, token.size(), value);
}

// The local-only screen of a start-up that cannot go on: the program ends with
// exit code 0 after three seconds, before any drop file or line is touched.
[[noreturn]] void EndAfterLocalScreen() {
  services::PresentScreen();
  services::DelaySeconds(3);
  platform::SetExitCode(0);
  platform::EndProgram();
}

[[noreturn]] void OldDosScreen() {
  console::CellScreen& screen = console::Screen();
  services::Platform().renderer->Beep();
  screen.SetColor(7, 0);
  screen.ClearAll();
  screen.NewLine();
  screen.Print("This program requires the use of DOS 3.x and above!!");
  screen.NewLine();
  services::Platform().renderer->Beep();
  EndAfterLocalScreen();
}

[[noreturn]] void MissingConfigurationScreen() {
  dropfile::DrawErrorBanner();
  console::CellScreen& screen = console::Screen();
  screen.SetColor(15, 0);
  screen.Print("No Configuration file has been specified!");
  EndAfterLocalScreen();
}

std::string ReadFrameworkLine() {
  platform::Result<std::string> line = ReadConfigLine();
  display::Trap(line.error, kLocConfigLines);
  return line.value;
}

}  // namespace

void DoorStartup(const std::string& command_line) {
  dropfile::DoorState& state = State();

  int16_t dos_major = 0;
  int16_t dos_minor = 0;
  platform::DosVersion(dos_major, dos_minor);
  if (dos_major < 3) OldDosScreen();

  ReadCommandLine(command_line);
  ReadStartupFiles();
  if (!LocalRunRequested()) SettleCallerLine();

  display::DrawStatusLine();
  state.CursorRow = static_cast<int16_t>(console::Screen().Row());
  state.CursorColumn = static_cast<int16_t>(console::Screen().Column());

  if (state.LocalMode != 1) {
    display::Trap(OpenCallerLine(), kLocLineOpen);
    services::ArmCarrierNotice(&CarrierLost);
  }
}

void ReadCommandLine(const std::string& command_line) {
  FrameworkState& fw = Framework();
  dropfile::DoorState& state = State();

  state.TimeAdjustMinutes = 0;
  state.CrLf = "\r\n";
  state.Esc = std::string(1, kEscape);

  platform::DateTime now = services::Platform().clock->Now();
  state.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  fw.LastActivitySeconds = SecondsNow();

  state.CursorRow = 1;
  state.CursorColumn = 1;

  // The options are recognised in upper case; the configuration path keeps the
  // case it was typed in (the resolver matches it against the disk either way).
  fw.CommandLine = dropfile::UpperCase(command_line);
  const std::string& options = fw.CommandLine;
  fw.ConfigFilePath = command_line;

  if (options.find('/') != std::string::npos || options.find('*') != std::string::npos) {
    if (options.find("%IRQ%") != std::string::npos) {
      fw.IrqNumber = dropfile::TextToInt16(platform::GetEnv("IRQ"));
    } else {
      // Only the two characters after the first "/" count, so "/FD /5" gives 0.
      // A "*" without any "/" reads the first two characters of the line.
      size_t slash = options.find('/');
      size_t from = slash == std::string::npos ? 0 : slash + 1;
      fw.IrqNumber = dropfile::TextToInt16(options.substr(std::min(from, options.size()), 2));
    }
  }
  if (options.find("/FD") != std::string::npos) fw.UseFossil = 1;

  size_t blank = fw.ConfigFilePath.find(' ');
  if (blank != std::string::npos) fw.ConfigFilePath.resize(blank + 1);
  fw.ConfigFilePath = dropfile::Trim(fw.ConfigFilePath);
}

void ReadStartupFiles() {
  FrameworkState& fw = Framework();
  dropfile::DoorState& state = State();
  if (LocalRunRequested()) {
    LocalSetup();
    dropfile::CompleteDropFileRecord();
  } else {
    if (fw.ConfigFilePath.empty()) MissingConfigurationScreen();

    display::Trap(OpenConfigFile(fw.ConfigFilePath).error, kLocConfigOpen);
    state.DropFilePath = ReadFrameworkLine();
    state.BbsProgramName = ReadFrameworkLine();
    state.SysopFirstName = ReadFrameworkLine();
    state.SysopLastName = ReadFrameworkLine();

    std::string path = dropfile::UpperCase(dropfile::Trim(state.DropFilePath));
    ExpandFirst(path, "%PCBDRIVE%", platform::GetEnv("PCBDRIVE"));
    ExpandFirst(path, "%PCBDIR%", platform::GetEnv("PCBDIR"));
    ExpandFirst(path, "%PCBNODE%", platform::GetEnv("PCBNODE"));
    ExpandFirst(path, "%WCNODEID%", platform::GetEnv("WCNODEID"));
    state.DropFilePath = path;

    state.BbsProgramName = dropfile::Trim(state.BbsProgramName);
    state.SysopFirstName = dropfile::Trim(state.SysopFirstName);
    state.SysopLastName = dropfile::Trim(state.SysopLastName);
    state.SysopName = state.SysopFirstName + " " + state.SysopLastName;

    dropfile::ReadDropFile(ReadConfigLine);
  }
}

int16_t OpenCallerLine() {
  FrameworkState& fw = Framework();
  dropfile::DoorState& state = State();
  line::Line& line = *services::Platform().line;
  if (fw.UseFossil == 1) {
    // A failed open that leaves the word alone must not pass for a driver that
    // answered at an earlier open.
    fw.FossilStatus = 0;
    int16_t error = line.Open(state.ComPort, fw.FossilStatus, 0, 0, 0, kFlowBoth, 1);
    if (fw.FossilStatus != line::kFossilPresent) {
      display::ClearScreen(0);
      display::PrintText("Fossil driver not initialized!", 12, 0, 1, 0, 10, 1, 1, 1, 0, 0);
      services::DelaySeconds(5);
      NoteCallEnd(CallEnd::kNoFossil);
      ExitDoor("Y");
    }
    return error;
  }
  int16_t irq = fw.IrqNumber;
  return line.Open(state.ComPort, irq, 0, 0, 0, kFlowBoth, 0);
}

void LocalSetup() {
  dropfile::DoorState& state = State();
  platform::DateTime now = services::Platform().clock->Now();
  auto two_digits = [](int value) {
    std::string text = std::to_string(value % 100);
    return text.size() < 2 ? "0" + text : text;
  };

  state.UserName = "SysOp";
  state.UserFirstName = "SysOp";
  state.TimeLeftAtEntry = 999;
  state.TimesOn = 1;
  state.BbsProgramName = "Local";
  state.ComPort = 1;
  state.LocalMode = 1;
  state.NodeNumber = 1;
  state.DisplayOn = dropfile::kTrue;
  state.LogonTime = two_digits(now.hour) + ":" + two_digits(now.minute);
  state.LogonMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  state.LastCallDate = two_digits(now.month) + two_digits(now.day) + two_digits(now.year);
  state.ConnectSpeed = "LOCAL";
  state.LockedSpeed = "LOCAL";
  state.AnsiDetected = dropfile::kTrue;
  state.UserAnsi = dropfile::kTrue;
}

void DetectAnsi() {
  dropfile::DoorState& state = State();
  if (state.LocalMode == 1) {
    state.AnsiDetected = dropfile::kTrue;
    return;
  }
  line::Line& line = *services::Platform().line;
  const bool probe_charset = CharsetProbeWanted();
  line.PurgeInput();
  services::KitSend(" ");
  services::KitSend(std::string(1, kEscape) + "[6n");
  if (probe_charset) SendCharsetProbe();
  services::DelaySeconds(2);
  // A terminal answers ESC [ row ; column R; the "[" is enough. Whatever comes
  // before it (the escape, line noise) is read and dropped. The line's filter
  // takes whole answers out of the input before they reach us; each of those
  // is an answer too.
  bool answered = false;
  while (services::KitCharsWaiting() != 0) {
    if (line.ReadByte() == '[') {
      answered = true;
      break;
    }
  }
  const std::vector<line::CursorReport> reports = line.TakeCursorReports();
  if (!answered && reports.empty()) return;
  state.AnsiDetected = dropfile::kTrue;
  if (probe_charset && AnswersShowUtf8(reports)) line.SetCallerUtf8(true);
  line.PurgeInput();
}

platform::Status OpenConfigFile(const std::string& path) {
  FrameworkState& fw = Framework();
  CloseConfigFile();
  platform::Result<std::vector<std::string>> lines = platform::ReadLines(path);
  if (!lines.ok()) return platform::Status{lines.error};
  fw.ConfigLines = std::move(lines.value);
  fw.ConfigNextLine = 0;
  fw.ConfigOpen = true;
  return platform::Status{};
}

platform::Result<std::string> ReadConfigLine() {
  FrameworkState& fw = Framework();
  if (!fw.ConfigOpen) return platform::Result<std::string>::Fail(platform::kErrBadFileNumber);
  if (fw.ConfigNextLine >= fw.ConfigLines.size()) {
    return platform::Result<std::string>::Fail(platform::kErrInputPastEnd);
  }
  return platform::Result<std::string>::Ok(fw.ConfigLines[fw.ConfigNextLine++]);
}

void CloseConfigFile() {
  FrameworkState& fw = Framework();
  fw.ConfigOpen = false;
  fw.ConfigLines.clear();
  fw.ConfigNextLine = 0;
}

}  // namespace gatepass::lintel
