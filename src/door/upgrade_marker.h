// The upgrade marker UP<node>: an upgrade granted on this node that has not
// yet reached the board's drop file, kept for the caller who earned it.
//
// Its first line is the classic "Yee-ha!"; after it, for each caller whose
// upgrade is pending on the node, a line with the caller's name and a line
// with the security granted (NewSecurity as configured then). A marker of
// the first line alone names no one and raises no one.
#pragma once

#include <string>
#include <vector>

namespace gatepass::door {

// "UP" + node number, in the current directory.
std::string UpgradeMarkerName();

// True on a board that passes a USERINFO.DAT: security is a profile there,
// not a level.
bool ProfileKind();

// Gives the caller `security`: a profile on a USERINFO.DAT board, else the
// level its leading number gives; NOCHANGE changes nothing.
void SetSecurity(const std::string& security);

struct PendingUpgrade {
  std::string UserName;
  std::string Security;
};

// The marker's text for these callers, and the callers a marker's text holds.
std::string MarkerText(const std::vector<PendingUpgrade>& pending);
std::vector<PendingUpgrade> PendingInMarker(const std::string& text);

// From the moment the transfer log shows success: a failure before the marker
// holds the upgrade loses it, and the fatal-error report says so.
void NoteUpgradeNotKept();

// After an upgrade: the marker names this caller with the security just
// granted, beside any other caller's pending upgrade.
void RecordUpgradeInMarker();

// At start: an upgrade the marker keeps for this caller is applied (unless
// NewSecurity is NOCHANGE). A marker kept for someone else leaves the level
// alone, and the activity log says so. The marker stays.
void ApplyMarkerAtStart();

// Once the drop file has been written back: this caller's entry goes, and
// the marker with it when no other caller's is left. A marker that cannot be
// read, rewritten or removed is a run-time error.
void ReleaseMarkerAfterWriteBack();

// The caller leaves by Q or G: once the drop file is written back, this
// caller's entry goes whatever this run did with it (a marker naming no one,
// an entry kept while NewSecurity is NOCHANGE), and the marker with it when no
// other caller's entry is left.
void LeaveMarkerWithTheCaller();

// Forgets that this run gave the caller a pending upgrade (a new run).
void ResetMarkerState();

}  // namespace gatepass::door
