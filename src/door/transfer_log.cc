#include "src/door/transfer_log.h"

#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/silence.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/platform/files.h"

namespace gatepass::door {

namespace {
constexpr int16_t kLocTransferLog = 441;
}  // namespace

std::string TransferLogName() {
  return "dszlog." + std::to_string(dropfile::State().NodeNumber) + ".log";
}

bool LogShowsSuccess(const std::vector<std::string>& lines, const std::string& offer_file) {
  const std::string offer = dropfile::UpperCase(offer_file);
  for (const std::string& line : lines) {
    const std::string upper = dropfile::UpperCase(line);
    if (upper == offer) return false;
    if (!upper.empty() && (upper[0] == 'E' || upper[0] == 'L')) return false;
  }
  return true;
}

bool TransferSucceeded() {
  const std::string log = TransferLogName();
  const platform::Result<int16_t> exists = platform::FileExists(log);
  display::Trap(exists.error, kLocTransferLog);
  if (exists.value == 0) {
    // A missing default log shows up as the missing transfer log just below.
    (void)platform::CopyFile(kDefaultTransferLog, log);
  }
  platform::Result<std::vector<std::string>> lines = platform::ReadLines(log);
  display::Trap(lines.error, kLocTransferLog);
  return LogShowsSuccess(lines.value, Config().OfferFile);
}

Screen FailureStep() {
  const DoorConfig& c = Config();
  ShowSection(kResultScreen);
  (void)platform::RemoveFile(TransferLogName());
  LogActivity("       Unsuccessful Gatepass Attempt to Download " + c.OfferFile +
              " at: " + LogTime());
  display::PrintText("There appears to have been a problem with the transfer of", 3, 0, 0, 0, 9, 13,
                     0, 0, 0, 1);
  display::PrintText(dropfile::UpperCase(c.OfferFile) + ".", 3, 0, 0, 0, 10, 35, 0, 0, 0, 0);
  display::PrintText(" Would you like to try this process again?", 15, 0, 0, 0, 11, 21, 0, 0, 0, 0);
  display::PrintText("     Choose {[{%}Y}{]{ to try again.", 3, 0, 0, 0, 13, 21, 0, 0, 0, 1);
  display::PrintText("     Choose {[{%}N}{]{ to return to the Menu.", 3, 0, 0, 0, 14, 21, 0, 0, 0,
                     1);
  display::PrintText("     Choose {[{%}G}{]{ to Log Off " + dropfile::State().BbsProgramName, 3, 0,
                     0, 0, 15, 21, 0, 0, 0, 1);
  int32_t quiet_since = 0;
  for (;;) {
    lintel::GetInput(1, 180, 9, 7, 1, "Please enter the letter of your choice now: >> ", 11, 0, 19,
                     7, 1);
    CountSilence(quiet_since);
    const std::string key = dropfile::UpperCase(dropfile::State().InputText);
    if (key == "Y") return Screen::kOfferDownload;
    if (key == "N") return Screen::kChoice;
    if (key == "G") return Screen::kLogOff;
  }
}

}  // namespace gatepass::door
