/*
 * Publishes which screen the caller is on and since when, and undoes temporary changes.
 */
#include "src/lintel/node_screen.h"

#include <ctime>

#include "src/platform/clock.h"
#include "src/services/services.h"

namespace gatepass::lintel {

namespace {

// The door's clock reading as Unix time, in the local time zone it is read in.
int64_t UnixNow() {
  const platform::DateTime now = services::Platform().clock->Now();
  std::tm local{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  // -1 makes mktime work out daylight saving for that date itself.
  local.tm_isdst = -1;
  const std::time_t unix_time = std::mktime(&local);
  return unix_time == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(unix_time);
}

}  // namespace

void ShowNodeScreen(const std::string& screen) { console::SetNodeScreen(screen, UnixNow()); }

ScopedNodeScreen::ScopedNodeScreen(const std::string& screen)
    : before_(console::CurrentNodeActivity()) {
  ShowNodeScreen(screen);
}

ScopedNodeScreen::~ScopedNodeScreen() {
  // Not ShowNodeScreen, which would restart the earlier screen's time at now.
  console::SetNodeScreen(before_.screen, before_.since);
  console::SetNodeDetail(before_.detail);
}

}  // namespace gatepass::lintel
