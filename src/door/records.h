// The door's records of upgrades: the caller list GPASS.DAT, the bulletin the
// board shows its callers, and the last-call notice for the sysop.
#pragma once

#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/files.h"

namespace gatepass::door {

// One caller-list entry, CR LF included: the name to column 34, the date
// (mm-dd-yyyy) at 35, the time (hh:mm:ss) at 55. A longer name is written
// whole and the date goes on a line of its own, still at column 35.
std::string CallerListLine(const std::string& user_name, const platform::DateTime& when);

// Holds the caller list for this node's append and what is built from it,
// until the object goes: upgrades on several nodes at once never drop a line
// from the bulletin. A lock that stays taken for ten seconds is a run-time
// error naming the caller list.
class CallerListLock {
 public:
  CallerListLock();
  platform::FileLock& lock() { return lock_; }

 private:
  platform::FileLock lock_;
};

void AppendCallerList(CallerListLock& held, const std::string& user_name,
                      const platform::DateTime& when);

// The bulletin's lines around the caller list, in the board's display codes.
std::vector<std::string> BulletinHeader();
std::vector<std::string> BulletinTrailer();

// Rebuilds `path` from the header, every caller-list line and the trailer.
void RebuildCallerBulletin(const std::string& path);

// lastcall.GPD about the upgrade just granted.
void WriteLastCallNotice(const platform::DateTime& when, const std::string& log_time,
                         const std::string& entry_profile);

}  // namespace gatepass::door
