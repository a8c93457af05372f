/*
 * Turns one snapshot of a transfer into the sysop's figures and wording, keeping no state of its
 * own. TransferProgressText asks SecondsLeft for the time, which asks BytesPerSecond for the rate,
 * so both figures in a line agree. Negative values mark a file not yet opened and a missing rate.
 */
#include "src/display/transfer_figures.h"

#include <cstdio>

namespace gatepass::display {

int64_t BytesPerSecond(const TransferFigures& figures) {
  const int64_t moved = figures.sent - figures.sent_at_start;
  if (moved <= 0 || figures.elapsed_ms < 1000) return 0;
  return moved * 1000 / figures.elapsed_ms;
}

int64_t SecondsLeft(const TransferFigures& figures) {
  if (figures.sent >= figures.total && figures.sent >= 0) return 0;
  const int64_t rate = BytesPerSecond(figures);
  if (rate <= 0) return -1;
  // Rounds up, so a small rest never shows as 0 seconds: 1001 bytes left at 1000 a second give
  // 2000 / 1000 = 2.
  return (figures.total - figures.sent + rate - 1) / rate;
}

std::string SizeText(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit: 1536 bytes give "1.5 KB" without a turn, while anything past 1024 TB
  // stays in TB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string DurationText(int64_t seconds) {
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string TransferProgressText(const TransferFigures& figures) {
  if (figures.sent < 0) {
    return figures.name + " " + SizeText(figures.total) + ", waiting for the receiver";
  }
  const int64_t left = SecondsLeft(figures);
  return figures.name + " " + SizeText(figures.sent) + " of " + SizeText(figures.total) + ", " +
         std::to_string(BytesPerSecond(figures)) + " cps, " +
         (left < 0 ? std::string("-:--") : DurationText(left)) + " left";
}

}  // namespace gatepass::display
