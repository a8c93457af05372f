#include "src/door/upgrade.h"

#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/door/activity_log.h"
#include "src/door/call_history.h"
#include "src/door/door_config.h"
#include "src/door/records.h"
#include "src/door/screen_file.h"
#include "src/door/transfer_log.h"
#include "src/door/upgrade_marker.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/input.h"
#include "src/platform/files.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

void CenteredLine(const std::string& text, int16_t fg, int16_t markup) {
  display::PrintText(text, fg, 0, 0, 0, 0, 0, 1, 1, 0, markup);
}

}  // namespace

void SetConfiguredSecurity() { SetSecurity(Config().NewSecurity); }

bool AdmissionCheck() {
  DoorConfig& c = Config();
  const std::string& profile = dropfile::State().SecurityProfile;
  if (dropfile::UpperCase(c.AllowedProfile1) == "NONE") c.AllowedProfile1 = profile;
  if (dropfile::UpperCase(c.AllowedProfile2) == "NONE") c.AllowedProfile2 = profile;
  const std::string upper = dropfile::UpperCase(profile);
  return dropfile::UpperCase(c.AllowedProfile1) == upper ||
         dropfile::UpperCase(c.AllowedProfile2) == upper;
}

void ShowRefusal() {
  const DoorConfig& c = Config();
  const std::string& sysop = dropfile::State().SysopFirstName;
  display::ClearScreen(0);
  display::NewLines(5);
  CenteredLine("Gatepass is configured to change your security level", 14, 0);
  CenteredLine("if you download " + c.OfferFile + ". Since your security level is already", 14, 0);
  CenteredLine("higher then the level it would be changed to, the sysop has decided", 14, 0);
  CenteredLine("to restrict your access to this door.", 14, 0);
  display::NewLines(2);
  CenteredLine("This will prevent your access from being lowered, and will save", 12, 0);
  CenteredLine(sysop + " from having to manually reinstate your previous", 12, 0);
  CenteredLine("access level.", 12, 0);
  display::NewLines(2);
  CenteredLine("If you need a copy of " + c.OfferFile + ", check the normal file areas, or", 14, 0);
  CenteredLine("leave " + sysop + " a [`C`]omment, requesting it.", 14, 1);
  display::NewLines(2);
  LogActivity("      * Unauthorized Security Profile. No change in level!");
  NoteOfferRefused();
  lintel::PauseForEnter();
}

Screen SuccessStep() {
  const DoorConfig& c = Config();
  // The caller has done everything asked of them once the log shows success,
  // so the upgrade and its records come first: a line that drops while the
  // screen goes out or at its key still takes the new security back to the
  // board. What the caller sees is the same screen either way.
  const std::string log_time = LogTime();
  NoteUpgradeNotKept();
  LogActivity("        Successful Gatepass Download of " + c.OfferFile + " at " + log_time);
  (void)platform::RemoveFile(TransferLogName());
  ApplyUpgrade(log_time);

  ShowSection(kResultScreen);
  display::PrintText("From this end, it appears you have successfully", 14, 0, 0, 0, 9, 13, 0, 0, 0,
                     0);
  display::PrintText("downloaded " + dropfile::UpperCase(c.OfferFile) + ".", 14, 0, 0, 0, 10, 13, 0,
                     0, 0, 0);
  display::PrintText("You will now be returned to the Main Menu.", 14, 0, 0, 0, 13, 16, 0, 0, 0, 0);
  display::ClearMidLine(19, 7, 50, 0);
  lintel::GetInput(1, 180, 9, 7, 1, "Hit Any Key To Continue... >> ", 11, 0, 19, 7, 1);
  return Screen::kChoice;
}

void ApplyUpgrade(const std::string& log_time) {
  const dropfile::DoorState& s = dropfile::State();
  const std::string entry_profile =
      ProfileKind() ? dropfile::UpperCase(s.SecurityProfile) : std::to_string(s.SecurityLevel);
  SetConfiguredSecurity();
  NoteUpgradeGranted();
  RecordUpgradeInMarker();
  NoteUpgrade();
  // The caller list, the bulletin built from it and the notice of the latest
  // upgrade, as one step against other nodes' upgrades.
  CallerListLock held;
  const platform::DateTime now = services::Platform().clock->Now();
  AppendCallerList(held, s.UserName, now);
  RebuildCallerBulletin(Config().CallerBulletinFile);
  WriteLastCallNotice(now, log_time, entry_profile);
}

}  // namespace gatepass::door
