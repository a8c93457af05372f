#include "src/door/upgrade_marker.h"

#include <algorithm>

#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/door/activity_log.h"
#include "src/door/door_config.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/platform/files.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocMarker = 451;
constexpr int16_t kLocMarkerRead = 452;
constexpr int16_t kLocMarkerRemove = 453;

constexpr const char* kMarkerFirstLine = "Yee-ha!";

// Boards differ in the case and padding they give a name; the caller is the
// same whatever they give.
bool SameCaller(const std::string& a, const std::string& b) {
  return dropfile::UpperCase(dropfile::Trim(a)) == dropfile::UpperCase(dropfile::Trim(b));
}

// Set once this run has given the caller the upgrade the marker keeps for
// them: from then on the marker's entry goes only when the drop file has it.
bool g_upgrade_in_state = false;
// Set when the caller leaves by Q or G.
bool g_leaving_by_choice = false;

// The marker's callers, or none when there is no marker. A marker that is
// there but cannot be read ends the run: taking it for absent would lose an
// upgrade, taking it for present would grant one.
std::vector<PendingUpgrade> ReadMarker(bool& present) {
  const std::string marker = UpgradeMarkerName();
  const platform::Result<int16_t> exists = platform::FileExists(marker);
  display::Trap(exists.error, kLocMarkerRead);
  present = exists.value != 0;
  if (!present) return {};
  platform::Result<std::string> text = platform::ReadFile(marker);
  display::Trap(text.error, kLocMarkerRead);
  return PendingInMarker(text.value);
}

// The pending-upgrade line the fatal-error report carries while this
// caller's upgrade is only in the marker.
void NotePending(const PendingUpgrade& upgrade) {
  if (NoChange(upgrade.Security)) return;
  display::SetFatalErrorNote("Gatepass: the upgrade of " + dropfile::Trim(upgrade.UserName) +
                             " to " + upgrade.Security + " is pending in " + UpgradeMarkerName() +
                             " for the caller's next run");
}

}  // namespace

bool ProfileKind() { return dropfile::State().DropFileKind == dropfile::kKindUserinfoDat; }

void SetSecurity(const std::string& security) {
  if (NoChange(security)) return;
  dropfile::DoorState& s = dropfile::State();
  if (ProfileKind()) {
    s.SecurityProfile = security;
  } else {
    s.SecurityLevel = dropfile::TextToInt32(security);
  }
}

std::string UpgradeMarkerName() { return "UP" + std::to_string(dropfile::State().NodeNumber); }

std::string MarkerText(const std::vector<PendingUpgrade>& pending) {
  std::string text = std::string(kMarkerFirstLine) + "\r\n";
  for (const PendingUpgrade& p : pending) text += p.UserName + "\r\n" + p.Security + "\r\n";
  return text;
}

std::vector<PendingUpgrade> PendingInMarker(const std::string& text) {
  std::vector<std::string> lines = platform::SplitLines(text);
  std::vector<PendingUpgrade> pending;
  // The first line is the classic one; a name without its security line is
  // no grant.
  for (size_t i = 1; i + 1 < lines.size(); i += 2) {
    pending.push_back(PendingUpgrade{lines[i], lines[i + 1]});
  }
  return pending;
}

void NoteUpgradeNotKept() {
  const std::string& security = Config().NewSecurity;
  if (NoChange(security)) return;
  display::SetFatalErrorNote("Gatepass: the upgrade of " +
                             dropfile::Trim(dropfile::State().UserName) + " to " + security +
                             " was granted but not kept: it is in no file");
}

void RecordUpgradeInMarker() {
  const PendingUpgrade mine{dropfile::State().UserName, Config().NewSecurity};
  NoteUpgradeNotKept();
  bool present = false;
  std::vector<PendingUpgrade> pending = ReadMarker(present);
  // Any earlier entry of this caller gives way to the newest grant; other
  // callers' entries stay.
  std::erase_if(pending,
                [&](const PendingUpgrade& p) { return SameCaller(p.UserName, mine.UserName); });
  pending.push_back(mine);
  display::Trap(platform::WriteFileAtomic(UpgradeMarkerName(), MarkerText(pending)).error,
                kLocMarker);
  g_upgrade_in_state = true;
  NotePending(mine);
}

void ApplyMarkerAtStart() {
  bool present = false;
  const std::vector<PendingUpgrade> pending = ReadMarker(present);
  if (!present) return;
  const dropfile::DoorState& s = dropfile::State();
  auto mine = std::find_if(pending.begin(), pending.end(), [&](const PendingUpgrade& p) {
    return SameCaller(p.UserName, s.UserName);
  });
  if (mine == pending.end()) {
    LogActivity("      * " + UpgradeMarkerName() +
                " holds no upgrade for this caller: no change in level");
    return;
  }
  // A sysop who has since set NOCHANGE wants no one changed.
  if (NoChange(Config().NewSecurity)) return;
  SetSecurity(mine->Security);
  g_upgrade_in_state = true;
  NotePending(*mine);
}

void ReleaseMarkerAfterWriteBack() {
  // A run that ends before it applied the caller's upgrade (a carrier lost at
  // start-up) leaves it for the next.
  if (!g_upgrade_in_state && !g_leaving_by_choice) return;
  g_upgrade_in_state = false;
  g_leaving_by_choice = false;
  bool present = false;
  std::vector<PendingUpgrade> pending = ReadMarker(present);
  if (!present) return;
  const std::string& name = dropfile::State().UserName;
  const size_t before = pending.size();
  std::erase_if(pending, [&](const PendingUpgrade& p) { return SameCaller(p.UserName, name); });
  const std::string marker = UpgradeMarkerName();
  if (pending.empty()) {
    // Also a marker that named no one (the classic first line alone).
    display::Trap(platform::RemoveFile(marker).error, kLocMarkerRemove);
  } else if (pending.size() != before) {
    display::Trap(platform::WriteFileAtomic(marker, MarkerText(pending)).error, kLocMarker);
  }
  display::SetFatalErrorNote({});
}

void LeaveMarkerWithTheCaller() { g_leaving_by_choice = true; }

void ResetMarkerState() {
  g_upgrade_in_state = false;
  g_leaving_by_choice = false;
  display::SetFatalErrorNote({});
}

}  // namespace gatepass::door
