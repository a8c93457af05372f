// gatepass --history [DAYS]: the call history read back for a sysop's
// terminal: the last calls as a table and each day's calls, downloads and
// upgrades with a bar.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/door/call_history.h"
#include "src/platform/clock.h"

namespace gatepass::door {

inline constexpr int kHistoryDefaultDays = 7;
// The table shows at most this many calls, the newest last.
inline constexpr size_t kHistoryTableRows = 20;

struct HistoryReading {
  std::vector<CallRecord> calls;  // those of the days asked for, oldest first
  int unreadable = 0;             // lines that are not a call's (garbled, cut, another program's)
};

// The calls of `text` (the history file's lines) that ended on `first_day`
// (2024-05-04) or later.
void ReadHistoryLine(std::string_view line, const std::string& first_day, HistoryReading& reading);

// The first day of a window of `days` days that ends with `today`.
std::string FirstDayOfWindow(const platform::DateTime& today, int days);

// The report; `utf8` draws the bars with block characters, else with "#".
std::string HistoryReport(const HistoryReading& reading, const std::string& path,
                          const platform::DateTime& today, int days, bool utf8);

// Runs the command when the arguments ask for it: the exit status (0, 1 when
// the file cannot be read, 2 for a bad DAYS); nothing for other arguments.
std::optional<int> RunHistoryCommand(const std::vector<std::string>& args);

}  // namespace gatepass::door
