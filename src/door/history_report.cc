#include "src/door/history_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "src/display/fatal_error.h"
#include "src/platform/files.h"
#include "src/platform/locale_charset.h"
#include "src/platform/visible_text.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

constexpr int kUsageStatus = 2;
constexpr int kMaxDays = 36500;
constexpr int kBarWidth = 30;
// A line longer than this is not one of the door's: it is counted, not kept.
constexpr size_t kMaxLine = 1 << 20;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DayNumber(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string DayText(int64_t number) {
  number += 719468;
  const int64_t era = (number >= 0 ? number : number - 146096) / 146097;
  const int64_t doe = number - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

// `text` in `width` columns: cut or padded with blanks. Each code point takes
// one column (a name's CP437 glyphs do); a terminal that is not UTF-8 gets "?"
// for what is not ASCII. Any other program may have written the line, so its
// control characters show as escapes.
std::string Fit(const std::string& raw, size_t width, bool utf8) {
  const std::string text = platform::VisibleText(raw);
  std::string out;
  size_t columns = 0;
  for (size_t i = 0; i < text.size() && columns < width;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - i);
    if (length == 1 && lead >= 0x80) {
      out += '?';
    } else {
      out += (utf8 || length == 1) ? text.substr(i, length) : "?";
    }
    i += length;
    ++columns;
  }
  out.append(width - columns, ' ');
  return out;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string EndedText(const CallRecord& r) {
  if (r.ended == "fatal") {
    return "error " + std::to_string(r.error) + " at " + std::to_string(r.error_at);
  }
  if (r.ended == "sysop-key") return "sysop " + (r.key.empty() ? std::string("key") : r.key);
  return r.ended;
}

std::string LevelChange(const CallRecord& r, bool utf8) {
  if (r.level_before.empty() && r.level_after.empty()) return "-";
  return r.level_before + (utf8 ? "\u2192" : "->") + r.level_after;
}

bool Downloaded(const CallRecord& r) {
  const std::string outcome = OfferOutcome(r);
  return outcome == "upgraded" || outcome == "not kept" || outcome == "ok";
}

// `count` of `most` as a bar of at most kBarWidth columns, in eighths of a
// block on a UTF-8 terminal.
std::string Bar(int64_t count, int64_t most, bool utf8) {
  if (count <= 0 || most <= 0) return {};
  const int64_t scale = std::max<int64_t>(most, kBarWidth);
  const int eighths = static_cast<int>((count * kBarWidth * 8 + scale / 2) / scale);
  if (!utf8) return std::string(static_cast<size_t>(std::max(1, (eighths + 4) / 8)), '#');
  static constexpr const char* kPartial[] = {"",       "\u258F", "\u258E", "\u258D",
                                             "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string bar;
  for (int i = 0; i < eighths / 8; ++i) bar += "\u2588";
  bar += kPartial[eighths % 8];
  return bar.empty() ? kPartial[1] : bar;
}

int SayUsage(const std::string& why) {
  const std::string line =
      "gatepass: " + platform::VisibleText(why) + "\nUsage: gatepass --history [DAYS]\n";
  std::fputs(line.c_str(), stderr);
  return kUsageStatus;
}

}  // namespace

std::string FirstDayOfWindow(const platform::DateTime& today, int days) {
  return DayText(DayNumber(today.year, today.month, today.day) - (days - 1));
}

void ReadHistoryLine(std::string_view line, const std::string& first_day, HistoryReading& reading) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  std::optional<CallRecord> call = ParseHistoryLine(line);
  if (!call) {
    ++reading.unreadable;
    return;
  }
  if (call->time.substr(0, 10) >= first_day) TakeCall(std::move(*call), reading);
}

void TakeCall(CallRecord call, HistoryReading& reading) {
  ++reading.calls;
  DayCounts& day = reading.days[call.time.substr(0, 10)];
  ++day.calls;
  if (Downloaded(call)) ++day.downloads;
  if (call.upgraded) ++day.upgrades;
  // The table's calls are the newest by the time they ended, the file's
  // order deciding between calls of one second.
  HistoryReading::Kept kept{reading.taken++, std::move(call)};
  const auto older = [](const HistoryReading::Kept& a, const HistoryReading::Kept& b) {
    return a.call.time != b.call.time ? a.call.time < b.call.time : a.order < b.order;
  };
  auto& newest = reading.newest;
  if (newest.size() == kHistoryTableRows && !older(newest.front(), kept)) return;
  newest.insert(std::upper_bound(newest.begin(), newest.end(), kept, older), std::move(kept));
  if (newest.size() > kHistoryTableRows) newest.erase(newest.begin());
}

std::string HistoryReport(const HistoryReading& reading, const std::string& path,
                          const platform::DateTime& today, int days, bool utf8) {
  const int64_t last = DayNumber(today.year, today.month, today.day);
  const std::string first_day = DayText(last - (days - 1));
  const int64_t count = reading.calls;
  std::string out = "Call history " + path + ": " + std::to_string(count) +
                    (count == 1 ? " call" : " calls") + " in the last " + std::to_string(days) +
                    (days == 1 ? " day" : " days") + " (" + first_day + " to " + DayText(last) +
                    ")\n";
  if (count > 0) {
    const size_t shown = reading.newest.size();
    out += "\n";
    if (static_cast<int64_t>(shown) < count) {
      out += "The last " + std::to_string(shown) + " calls:\n";
    }
    out += "TIME              NODE  CALLER                     LEVEL        OFFER     ENDED\n";
    for (const HistoryReading::Kept& kept : reading.newest) {
      const CallRecord& r = kept.call;
      std::string time = r.time.substr(0, 16);
      if (time.size() > 10) time[10] = ' ';
      out += Fit(time, 16, utf8) + "  " + RightAligned(std::to_string(r.node), 4) + "  " +
             Fit(r.caller, 25, utf8) + "  " + Fit(LevelChange(r, utf8), 11, utf8) + "  " +
             Fit(OfferOutcome(r), 8, utf8) + "  " + platform::VisibleText(EndedText(r)) + "\n";
    }
  }

  const std::map<std::string, DayCounts>& per_day = reading.days;
  int64_t most = 0;
  for (const auto& [day, counts] : per_day) most = std::max(most, counts.calls);
  out += "\nDAY         CALLS  DOWNLOADS  UPGRADES\n";
  for (int64_t d = last - (days - 1); d <= last; ++d) {
    const std::string day = DayText(d);
    const auto found = per_day.find(day);
    const DayCounts counts = found != per_day.end() ? found->second : DayCounts{};
    std::string row = day + RightAligned(std::to_string(counts.calls), 7) +
                      RightAligned(std::to_string(counts.downloads), 11) +
                      RightAligned(std::to_string(counts.upgrades), 10);
    const std::string bar = Bar(counts.calls, most, utf8);
    if (!bar.empty()) row += "  " + bar;
    out += row + "\n";
  }
  if (reading.unreadable > 0) {
    out += "\n" + std::to_string(reading.unreadable) +
           (reading.unreadable == 1 ? " line" : " lines") + " could not be read\n";
  }
  return out;
}

std::optional<int> RunHistoryCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "--history") return std::nullopt;
  if (args.size() > 2) return SayUsage("--history takes one number of days");
  int days = kHistoryDefaultDays;
  if (args.size() == 2) {
    const std::string& text = args[1];
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    days = digits ? std::stoi(text) : 0;
    if (days < 1 || days > kMaxDays) {
      return SayUsage("--history: \"" + text + "\" is not a number of days (1 to " +
                      std::to_string(kMaxDays) + ")");
    }
  }
  const std::optional<std::string> path = HistoryFilePath();
  if (!path) {
    std::fputs("gatepass: the call history is turned off (GATEPASS_HISTORY=0)\n", stderr);
    return 1;
  }
  const platform::DateTime today = services::Platform().clock->Now();
  const std::string first_day = FirstDayOfWindow(today, days);
  HistoryReading reading;
  // JSON lines, not a DOS text: a Ctrl-Z in a line (a caller's name may hold
  // one) is a character of it, not the end of the file.
  platform::TextFileReader reader(platform::TextFileReader::kBufferSize,
                                  platform::TextEnd::kFileEnd);
  platform::Status status = reader.Open(*path);
  std::string line;
  bool too_long = false;
  while (status.ok()) {
    platform::Result<platform::TextPiece> piece = reader.Next();
    if (!piece.ok()) {
      status = platform::Status{piece.error};
      break;
    }
    if (piece.value.end_of_file) break;
    if (piece.value.starts_line) {
      line.clear();
      too_long = false;
    }
    if (line.size() + piece.value.text.size() > kMaxLine) {
      too_long = true;
      line.clear();
    } else if (!too_long) {
      line += piece.value.text;
    }
    if (piece.value.ends_line) {
      if (too_long) {
        ++reading.unreadable;
      } else {
        ReadHistoryLine(line, first_day, reading);
      }
    }
  }
  if (!status.ok()) {
    const std::string said =
        "gatepass: " +
        platform::VisibleText("the call history " + *path + " cannot be read (" +
                              display::ErrorMessage(status.error) + ")") +
        "\n";
    std::fputs(said.c_str(), stderr);
    return 1;
  }
  const std::string report = HistoryReport(reading, *path, today, days, platform::LocaleIsUtf8());
  std::fputs(platform::VisibleLines(report).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace gatepass::door
