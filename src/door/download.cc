#include "src/door/download.h"

#include "src/console/local_console.h"
#include "src/console/node_activity.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/display/status_line.h"
#include "src/door/activity_log.h"
#include "src/door/call_history.h"
#include "src/door/door_config.h"
#include "src/door/driver_command.h"
#include "src/door/screen_file.h"
#include "src/door/silence.h"
#include "src/door/transfer_log.h"
#include "src/door/transfer_progress.h"
#include "src/door/upgrade.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/lintel/node_screen.h"
#include "src/lintel/time_checks.h"
#include "src/platform/commands.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocFileSize = 431;
constexpr int16_t kLocTransferLog = 441;

// The last line of `text` that is not blank, without its line end.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  const size_t start = text.find_last_of("\r\n", end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

Screen Back(DownloadKind kind) {
  return kind == DownloadKind::kOffer ? Screen::kChoice : Screen::kInfoMenu;
}

// The protocol screen: null when the caller pressed Q.
const Protocol* ChooseProtocol() {
  int32_t quiet_since = 0;
  for (;;) {
    lintel::GetInput(1, 60, 9, 7, 1, "Please enter the letter of your choice now: ", 11, 0, 19, 8,
                     1);
    CountSilence(quiet_since);
    const std::string key = dropfile::UpperCase(dropfile::State().InputText);
    if (key == "Q") return nullptr;
    if (key.size() == 1) {
      if (const Protocol* protocol = FindProtocol(key[0])) return protocol;
    }
  }
}

bool Confirmed() {
  display::ClearMidLine(19, 6, 50, 0);
  display::PrintText("I'm ready to send you the file now...", 11, 0, 0, 0, 19, 8, 0, 0, 0, 0);
  services::DelaySeconds(1);
  lintel::GetInput(1, 60, 9, 7, 1, "PRESS %`B` to }B}EGIN, or any other key to abort. >> ", 11, 0,
                   19, 7, 1);
  return dropfile::UpperCase(dropfile::State().InputText) == "B";
}

// How long the result screen waits at most for the driver's last bytes to
// leave the line.
constexpr int kDriverTailLimitMs = 2000;

// Runs the driver; false when the run is local and nothing was sent.
bool SendFile(const Protocol& protocol, const std::string& file) {
  display::ClearMidLine(19, 7, 50, 0);
  display::PrintText("Here it comes. Catch it!", 10, 0, 1, 0, 19, 8, 0, 0, 0, 0);
  // Exactly "LOCAL", the speed that makes a run local: a drop file that says
  // "Local" leaves the line open, and the file goes out over it.
  if (dropfile::State().ConnectSpeed == "LOCAL") {
    // The sysop is at the console: there is no modem to send through. A local
    // run sends nothing to a line, so these lines stay on the local screen.
    display::ClearScreen(0);
    display::PrintText("     You can't run this door locally, since it requires that a file be", 15,
                       0, 0, 0, 0, 0, 1, 0, 0, 0);
    display::PrintText("                          sent out over your modem.", 15, 0, 0, 0, 0, 0, 1,
                       0, 0, 0);
    services::DelaySeconds(2);
    LogActivity("        Attempted local download. You just can't do that, Bubba!");
    return false;
  }
  const std::string log = TransferLogName();
  const platform::Result<int16_t> old_log = platform::FileExists(log);
  display::Trap(old_log.error, kLocTransferLog);
  if (old_log.value != 0) display::Trap(platform::RemoveFile(log).error, kLocTransferLog);
  display::ClearScreen(0);
  const DoorConfig& c = Config();
  const std::string command = DriverCommand(protocol, c.PortAddress, c.PortIrq, file);
  lintel::ShowNodeScreen("transfer");
  console::SetNodeDetail(dropfile::UpperCase(file));
  services::BeforeWait();
  line::Line& line = *services::Platform().line;
  // The driver writes this node's own log, whatever DSZLOG the sysop set.
  const platform::ScopedEnvironment driver_log("DSZLOG", log);
  // Whatever the driver did or returned, the transfer log decides.
  platform::CommandRunner& commands = *services::Platform().commands;
  const ShowTransferProgress progress(file);
  const int driver_status = commands.Run(ShellCommand(command), line.InputFd(), line.OutputFd());
  // The driver's last bytes may still be on their way (a board that relays
  // the line slowly): the result screen must not overtake them, or the
  // caller's receiver, still finishing, takes it in.
  line.WaitSent(kDriverTailLimitMs);
  NoteTransfer(file, protocol.letter, driver_status);
  // Why the driver could not do its job (not on PATH, no sender) is for the
  // sysop's eyes: the caller's screens stay as they are.
  const std::string said = LastLine(commands.TakeCommandErrors());
  if (!said.empty()) display::ShowSysopNotice(said);
  LogActivity("        Requested download of " + dropfile::UpperCase(file) + protocol.log_text);
  // A caller who hung up during the transfer goes back to the board like any
  // other: whatever the log says or lacks, there is nobody left to show it to.
  if (line.CarrierLost() != 0) lintel::CarrierLost();
  return true;
}

}  // namespace

int32_t CharactersPerSecond(const std::string& connect_speed) {
  if (dropfile::UpperCase(connect_speed) == "LOCAL") return 1920;
  return static_cast<int32_t>(dropfile::TextToInt32(connect_speed) / 10);
}

int64_t MinutesNeeded(int64_t file_size, int32_t characters_per_second) {
  if (characters_per_second <= 0) return 0;
  return dropfile::RoundHalfEven(static_cast<double>(file_size) /
                                 (60.0 * static_cast<double>(characters_per_second)));
}

Screen RunDownload(DownloadKind kind) {
  if (kind == DownloadKind::kOffer && !AdmissionCheck()) {
    ShowRefusal();
    return Screen::kChoice;
  }
  const std::string& file =
      kind == DownloadKind::kOffer ? Config().OfferFile : Config().ListSendFile;
  platform::Result<int64_t> size = platform::FileLength(file);
  display::Trap(size.error, kLocFileSize);
  if (kind == DownloadKind::kOffer) NoteOfferAsked(file, size.value);
  const int64_t minutes =
      MinutesNeeded(size.value, CharactersPerSecond(dropfile::State().ConnectSpeed));

  ShowSection(kProtocolScreen);
  if (dropfile::State().MinutesLeft < minutes) {
    display::ClearMidLine(19, 6, 50, 0);
    display::PrintText("You don't have enough time left to get this file.", 15, 0, 1, 1, 19, 8, 0,
                       0, 0, 0);
    services::DelaySeconds(4);
    LogActivity("      * Not enough time left to download. Transfer Denied!");
    return Back(kind);
  }
  const Protocol* protocol = ChooseProtocol();
  if (protocol == nullptr) return Screen::kChoice;
  if (!Confirmed()) return Back(kind);
  if (!SendFile(*protocol, file)) return Back(kind);
  if (kind == DownloadKind::kFileList) return Screen::kInfoMenu;
  return TransferSucceeded() ? SuccessStep() : FailureStep();
}

}  // namespace gatepass::door
