// gatepass --history [DAYS]: the call history read back for a sysop's
// terminal: the last calls as a table and each day's calls, downloads and
// upgrades with a bar.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/door/call_history.h"
#include "src/platform/clock.h"

namespace gatepass::door {

inline constexpr int kHistoryDefaultDays = 7;
// The table shows at most this many calls, the newest last.
inline constexpr size_t kHistoryTableRows = 20;

struct DayCounts {
  int64_t calls = 0;
  int64_t downloads = 0;
  int64_t upgrades = 0;
};

// What the report needs of the calls of the days asked for, and no more: a
// busy board's week is a million lines, of which the table shows twenty, so
// memory stays that of the newest calls and a count per day.
struct HistoryReading {
  struct Kept {
    int64_t order = 0;  // the call's place in the file, for calls that ended in one second
    CallRecord call;
  };
  std::vector<Kept> newest;  // at most kHistoryTableRows, oldest first
  int64_t calls = 0;
  std::map<std::string, DayCounts> days;  // 2024-05-04 -> its calls
  int64_t taken = 0;
  int unreadable = 0;  // lines that are not a call's (garbled, cut, another program's)
};

// The call of `line` (one of the history file's lines) when it ended on
// `first_day` (2024-05-04) or later.
void ReadHistoryLine(std::string_view line, const std::string& first_day, HistoryReading& reading);
// One call of the days asked for, as read from the file, in the file's order.
void TakeCall(CallRecord call, HistoryReading& reading);

// The first day of a window of `days` days that ends with `today`.
std::string FirstDayOfWindow(const platform::DateTime& today, int days);

// The report; `utf8` draws the bars with block characters, else with "#".
std::string HistoryReport(const HistoryReading& reading, const std::string& path,
                          const platform::DateTime& today, int days, bool utf8);

// Runs the command when the arguments ask for it: the exit status (0, 1 when
// the file cannot be read, 2 for a bad DAYS); nothing for other arguments.
std::optional<int> RunHistoryCommand(const std::vector<std::string>& args);

}  // namespace gatepass::door
