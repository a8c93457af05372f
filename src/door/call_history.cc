/*
 * Keeps one record of the running call and, when the call ends, turns it into a system log line
 * and a JSON line appended to the history file; a stored line can also be read back into a record.
 * BeginCall empties the shared record, the Note functions fill it as the call goes on, and
 * FinishCall adds the ending and writes it once. FinishCall does nothing before BeginCall, and
 * NoteCaller has to run before the caller's level changes, because it takes the level the call
 * started with. Texts from the door state and file names are turned from CP437 into UTF-8 on their
 * way into the record.
 */
#include "src/door/call_history.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/door/door_config.h"
#include "src/door/transfer_log.h"
#include "src/door/upgrade_marker.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/call_end.h"
#include "src/platform/cp437.h"
#include "src/platform/files.h"
#include "src/platform/locked_append.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"
#include "src/platform/system_log.h"
#include "src/platform/visible_text.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

using Json = nlohmann::ordered_json;

// Written as "v" in each line. ParseHistoryLine refuses any other number, so raising it makes the
// lines already in a history file unreadable to this parser.
constexpr int kFormatVersion = 1;
// As long as a node waits for the caller list: another door's line is a few
// hundred bytes, written in one go.
constexpr int kHistoryWaitMs = 10000;

// These two let FinishCall write at most once for each BeginCall, however many exit paths reach
// it.
bool g_call_begun = false;
bool g_call_written = false;
// Tells FinishCall whether the caller, drop file and starting level are already in the record or
// must be taken from the door state as it stands.
bool g_caller_noted = false;
// Set when the new level is granted, whereas the record's upgraded flag is set by NoteUpgrade.
// Granted without upgraded at the end of the call means the upgrade was lost.
bool g_upgrade_granted = false;

// Encodes in one, two or three bytes, which is enough up to U+FFFF; a larger code point would not
// fit the last branch. For example U+00E9 becomes C3 A9 and U+2591 becomes E2 96 91.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A missing key and a value of another type both give the empty string, so a damaged line cannot
// make the JSON library throw here.
std::string Text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback also stands in for a value that is not an integer, such as 1.5 or "12".
int64_t Number(const Json& j, const char* key, int64_t fallback) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

bool Flag(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// A level is a number, a profile a string: either reads back as text.
std::string LevelText(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

// A profile stays a string, and so does an empty level, so that an unknown level reads back as
// empty instead of as a number.
Json Level(const CallRecord& r, const std::string& level) {
  if (r.profile || level.empty()) return Json(level);
  return Json(dropfile::TextToInt32(level));
}

// A negative count means unknown and its key is left out; ParseHistoryLine turns the missing key
// back into -1.
void PutCount(Json& j, const char* key, int64_t value) {
  if (value >= 0) j[key] = value;
}

// key=value for the system log: values with blanks, quotes, backslashes or
// control characters quoted, the quote and the backslash escaped, so that the
// \xNN the log shows for a control character (visible_text.h) reads back as
// one.
void Field(std::string& out, const char* key, const std::string& value) {
  out += ' ';
  out += key;
  out += '=';
  // An empty value is written as "" so that the key still has a visible value, and one containing
  // "=" is quoted so that it cannot pass for another field. JOHN DOE becomes caller="JOHN DOE",
  // while 10->20 stays bare.
  if (!value.empty() && platform::VisibleText(value) == value &&
      value.find_first_of(" \"\\=") == std::string::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

std::string CallerText(const dropfile::DoorState& s) {
  return Cp437ToUtf8(dropfile::Trim(s.UserName));
}

// Reads the level as it is at this moment: NoteCaller calls it for the level before, FinishCall
// for the level after.
std::string SecurityText(const dropfile::DoorState& s) {
  return ProfileKind() ? Cp437ToUtf8(s.SecurityProfile) : std::to_string(s.SecurityLevel);
}

std::string DropFileText(const dropfile::DoorState& s) {
  return s.DropFileKind == dropfile::kKindNone ? "local"
                                               : dropfile::DropFileKindName(s.DropFileKind);
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below as ASCII;
    // the cast prevents that.
    const auto byte = static_cast<uint8_t>(c);
    AppendUtf8(out, byte < 0x80 ? byte : platform::Cp437ToUnicode(byte));
  }
  return out;
}

// Zero-padded and ordered from year to second, so for four-digit years comparing two stamps as
// text compares them in time. The first ten characters are the date, the least that
// ParseHistoryLine accepts.
std::string HistoryTime(const platform::DateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  return text;
}

// The first case that holds wins, so an upgrade outranks whatever the transfers say.
std::string OfferOutcome(const CallRecord& record) {
  if (record.upgraded) return "upgraded";
  if (record.upgrade_lost) return "not kept";
  if (record.refused) return "refused";
  // Searched from the newest back, so a repeated transfer counts with its last result: "lost"
  // followed by "ok" gives "ok". The names compare equal because both were turned into UTF-8 when
  // noted.
  for (auto it = record.transfers.rbegin(); it != record.transfers.rend(); ++it) {
    if (it->file == record.offer_file) return it->result;
  }
  return record.offer_file.empty() ? "-" : "not sent";
}

// Keys stand in the order they are set here, since the JSON type keeps insertion order. Optional
// facts are left out rather than written empty, and the parser has a default for each of them.
std::string HistoryJsonLine(const CallRecord& r) {
  Json j;
  j["v"] = kFormatVersion;
  j["time"] = r.time;
  j["started"] = r.started;
  j["node"] = r.node;
  j["caller"] = r.caller;
  j["dropfile"] = r.drop_file;
  if (r.profile) j["profile"] = true;
  j["level_before"] = Level(r, r.level_before);
  j["level_after"] = Level(r, r.level_after);
  if (!r.offer_file.empty()) {
    Json offer;
    offer["file"] = r.offer_file;
    PutCount(offer, "size", r.offer_size);
    offer["outcome"] = OfferOutcome(r);
    j["offer"] = offer;
  }
  if (!r.transfers.empty()) {
    Json transfers = Json::array();
    for (const TransferRecord& t : r.transfers) {
      Json one;
      one["file"] = t.file;
      one["protocol"] = std::string(1, t.protocol);
      one["result"] = t.result;
      // The key's presence carries meaning: ParseHistoryLine sets logged from it, so even an empty
      // code must not be written for a transfer without a log line.
      if (t.logged) one["code"] = t.code;
      PutCount(one, "bytes", t.bytes);
      PutCount(one, "bps", t.bps);
      PutCount(one, "cps", t.cps);
      PutCount(one, "errors", t.errors);
      one["driver_exit"] = t.driver_status;
      transfers.push_back(one);
    }
    j["transfers"] = transfers;
  }
  j["upgraded"] = r.upgraded;
  if (r.upgrade_lost) j["upgrade_lost"] = true;
  j["ended"] = r.ended;
  if (!r.key.empty()) j["key"] = r.key;
  if (r.error != 0) {
    j["error"] = r.error;
    j["error_at"] = r.error_at;
  }
  if (!r.ended_during.empty()) j["ended_during"] = r.ended_during;
  j["exit_code"] = r.exit_code;
  // Replaces what is not UTF-8 rather than throwing: every text here was made
  // UTF-8 already, and a history line is never worth the end of a call.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<CallRecord> ParseHistoryLine(std::string_view line) {
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next test
  // refuses. A line without "v" counts as version 0 and is refused too.
  const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || Number(j, "v", 0) != kFormatVersion)
    return std::nullopt;
  CallRecord r;
  r.time = Text(j, "time");
  r.node = static_cast<int>(Number(j, "node", -1));
  r.ended = Text(j, "ended");
  const auto caller = j.find("caller");
  // A line without its time, node, caller and ending is not a call's.
  if (r.time.size() < 10 || r.node < 0 || r.ended.empty() || caller == j.end() ||
      !caller->is_string()) {
    return std::nullopt;
  }
  r.caller = caller->get<std::string>();
  r.started = Text(j, "started");
  r.drop_file = Text(j, "dropfile");
  r.profile = Flag(j, "profile");
  r.level_before = LevelText(j, "level_before");
  r.level_after = LevelText(j, "level_after");
  if (const auto offer = j.find("offer"); offer != j.end() && offer->is_object()) {
    r.offer_file = Text(*offer, "file");
    r.offer_size = Number(*offer, "size", -1);
    // Of the outcomes only a refusal is restored from this word; the upgrade flags have their own
    // keys, and OfferOutcome works out the rest from the transfers again.
    r.refused = Text(*offer, "outcome") == "refused";
  }
  if (const auto transfers = j.find("transfers"); transfers != j.end() && transfers->is_array()) {
    for (const Json& one : *transfers) {
      // One malformed entry rejects the whole line, so a call is not returned with some of its
      // transfers missing.
      if (!one.is_object()) return std::nullopt;
      TransferRecord t;
      t.file = Text(one, "file");
      const std::string protocol = Text(one, "protocol");
      t.protocol = protocol.empty() ? 0 : protocol[0];
      t.result = Text(one, "result");
      t.code = Text(one, "code");
      t.logged = one.contains("code");
      t.bytes = Number(one, "bytes", -1);
      t.bps = Number(one, "bps", -1);
      t.cps = Number(one, "cps", -1);
      t.errors = Number(one, "errors", -1);
      t.driver_status = static_cast<int>(Number(one, "driver_exit", -1));
      r.transfers.push_back(t);
    }
  }
  r.upgraded = Flag(j, "upgraded");
  r.upgrade_lost = Flag(j, "upgrade_lost");
  r.key = Text(j, "key");
  r.error = static_cast<int>(Number(j, "error", 0));
  r.error_at = static_cast<int>(Number(j, "error_at", 0));
  r.ended_during = Text(j, "ended_during");
  r.exit_code = static_cast<int>(Number(j, "exit_code", 0));
  return r;
}

// Gives the details of the last transfer only, with the number of transfers in front when there
// were several. The full list is in the JSON line.
std::string HistorySyslogText(const CallRecord& r) {
  std::string out = "call";
  Field(out, "node", std::to_string(r.node));
  Field(out, "caller", r.caller);
  Field(out, "dropfile", r.drop_file);
  Field(out, r.profile ? "profile" : "level", r.level_before + "->" + r.level_after);
  if (!r.offer_file.empty()) {
    Field(out, "offer", r.offer_file);
    if (r.offer_size >= 0) Field(out, "size", std::to_string(r.offer_size));
  }
  Field(out, "outcome", OfferOutcome(r));
  if (!r.transfers.empty()) {
    const TransferRecord& t = r.transfers.back();
    if (r.transfers.size() > 1) Field(out, "transfers", std::to_string(r.transfers.size()));
    Field(out, "transfer", t.file);
    Field(out, "protocol", std::string(1, t.protocol));
    Field(out, "result", t.result);
    if (t.bytes >= 0) Field(out, "bytes", std::to_string(t.bytes));
    if (t.cps >= 0) Field(out, "cps", std::to_string(t.cps));
    if (t.errors >= 0) Field(out, "errors", std::to_string(t.errors));
    Field(out, "driver_exit", std::to_string(t.driver_status));
  }
  Field(out, "ended", r.ended);
  if (!r.key.empty()) Field(out, "key", r.key);
  if (r.error != 0) {
    Field(out, "error", std::to_string(r.error));
    Field(out, "at", std::to_string(r.error_at));
  }
  if (!r.ended_during.empty()) Field(out, "during", r.ended_during);
  Field(out, "exit", std::to_string(r.exit_code));
  return out;
}

// Takes the last line that is not blank and splits it at blanks and tabs. From "Z 4096 19200 bps
// 960 cps 0 errors" come code Z, bytes 4096, bps 19200, cps 960 and errors 0. The file name in the
// record must already be set, because the success test uses it.
void ReadTransferLogLine(const std::vector<std::string>& lines, TransferRecord& t) {
  std::vector<std::string> words;
  for (auto it = lines.rbegin(); it != lines.rend() && words.empty(); ++it) {
    size_t at = 0;
    while (at < it->size()) {
      const size_t begin = it->find_first_not_of(" \t", at);
      if (begin == std::string::npos) break;
      // The search gives npos for a word that ends the line; the minimum turns that into the
      // line's length, so the outer loop ends.
      const size_t end = std::min(it->find_first_of(" \t", begin), it->size());
      words.push_back(it->substr(begin, end - begin));
      at = end;
    }
  }
  t.logged = !words.empty();
  const bool shows_success = LogShowsSuccess(lines, t.file);
  if (!t.logged) {
    t.result = shows_success ? "ok" : "failed";
    return;
  }
  t.code = words[0];
  // Accepts digits alone, at most 18 of them, which always fit 64 bits, so stoll cannot throw.
  // Anything else is -1, meaning unknown.
  auto number = [&](size_t index) -> int64_t {
    if (index >= words.size() ||
        words[index].find_first_not_of("0123456789") != std::string::npos ||
        words[index].size() > 18) {
      return -1;
    }
    return std::stoll(words[index]);
  };
  // Takes a number only when the expected label follows it, so a line with a different layout
  // gives unknown instead of a figure from the wrong place.
  auto labelled = [&](size_t index, const char* label) -> int64_t {
    return index + 1 < words.size() && words[index + 1] == label ? number(index) : -1;
  };
  t.bytes = number(1);
  t.bps = labelled(2, "bps");
  t.cps = labelled(4, "cps");
  t.errors = labelled(6, "errors");
  if (shows_success) {
    t.result = "ok";
  } else {
    // Reached only when the log does not show success, so the code letter decides merely between
    // the two kinds of failure. Each word has at least one character, which makes the first one
    // readable.
    t.result = (t.code[0] == 'L' || t.code[0] == 'l') ? "lost" : "failed";
  }
}

// Nothing is returned only for the setting "0", which turns the file off; an empty setting means
// the default name.
std::optional<std::string> HistoryFilePath() {
  const std::string setting = platform::GetEnv("GATEPASS_HISTORY");
  if (setting == "0") return std::nullopt;
  if (setting.empty()) return std::string(kHistoryFileName);
  return setting;
}

CallRecord& CurrentCall() {
  static CallRecord record;
  return record;
}

// Clears the record and all four flags together; a flag left over from an earlier call would
// suppress this call's line or mark a lost upgrade.
void BeginCall() {
  CurrentCall() = CallRecord{};
  CurrentCall().started = HistoryTime(services::Platform().clock->Now());
  g_call_begun = true;
  g_call_written = false;
  g_caller_noted = false;
  g_upgrade_granted = false;
}

void NoteCaller() {
  const dropfile::DoorState& s = dropfile::State();
  CallRecord& r = CurrentCall();
  r.node = s.NodeNumber;
  r.caller = CallerText(s);
  r.drop_file = DropFileText(s);
  r.profile = ProfileKind();
  r.level_before = SecurityText(s);
  g_caller_noted = true;
}

void NoteOfferAsked(const std::string& file, int64_t size) {
  CurrentCall().offer_file = Cp437ToUtf8(file);
  CurrentCall().offer_size = size;
}

void NoteOfferRefused() {
  CallRecord& r = CurrentCall();
  r.refused = true;
  // The offer may be refused before its name was noted. Without a name HistoryJsonLine leaves out
  // the whole offer, and the refusal with it.
  if (r.offer_file.empty()) r.offer_file = Cp437ToUtf8(Config().OfferFile);
}

void NoteTransfer(const std::string& file, char protocol, int driver_status) {
  TransferRecord t;
  t.file = file;
  t.protocol = protocol;
  t.driver_status = driver_status;
  // Looked for first, so that a driver that left no log leaves no failure
  // noted for a fatal error's report to name.
  const std::string log = TransferLogName();
  const platform::Result<int16_t> exists = platform::FileExists(log);
  platform::Result<std::vector<std::string>> lines;
  if (exists.ok() && exists.value != 0) lines = platform::ReadLines(log);
  if (exists.ok() && exists.value != 0 && lines.ok()) {
    ReadTransferLogLine(lines.value, t);
  } else {
    t.result = "no log";
  }
  // Converted only after the log was read, because the search in the log uses the name as it was
  // passed in.
  t.file = Cp437ToUtf8(file);
  CurrentCall().transfers.push_back(t);
}

// Notes the grant alone; NoteUpgrade must follow, or FinishCall reports the upgrade as not kept. A
// NewSecurity of NOCHANGE, in any letter case, counts as no upgrade in both.
void NoteUpgradeGranted() {
  if (dropfile::UpperCase(Config().NewSecurity) != "NOCHANGE") g_upgrade_granted = true;
}

void NoteUpgrade() {
  if (dropfile::UpperCase(Config().NewSecurity) != "NOCHANGE") CurrentCall().upgraded = true;
}

void FinishCall(int exit_code) {
  if (!g_call_begun || g_call_written) return;
  // Set before any of the work, so a second call during or after the writing returns at once, even
  // when the append failed.
  g_call_written = true;
  const dropfile::DoorState& s = dropfile::State();
  CallRecord& r = CurrentCall();
  r.time = HistoryTime(services::Platform().clock->Now());
  r.exit_code = exit_code;
  if (!g_caller_noted) {
    // The door stopped before the drop file was read through: what is known.
    r.node = s.NodeNumber;
    r.caller = CallerText(s);
    r.drop_file = DropFileText(s);
  }
  // Without a noted caller there is no level before to compare with, so the level after stays
  // empty as well.
  r.level_after = g_caller_noted ? SecurityText(s) : std::string();
  if (g_upgrade_granted && !r.upgraded) {
    // The grant is in no file: the board keeps the level it gave.
    r.upgrade_lost = true;
    r.level_after = r.level_before;
  }
  const lintel::CallEnd how = lintel::NotedCallEnd();
  const display::FatalErrorSeen fatal = display::FatalErrorReported();
  // A fatal error takes precedence as the ending; an ending noted besides it is kept in
  // ended_during rather than dropped.
  if (fatal.error_number != 0) {
    r.ended = "fatal";
    r.error = fatal.error_number;
    r.error_at = fatal.line_number;
    if (how != lintel::CallEnd::kNone) r.ended_during = lintel::CallEndWord(how);
  } else {
    r.ended = lintel::CallEndWord(how);
    if (how == lintel::CallEnd::kSysopKey) r.key = lintel::NotedCallEndDetail();
  }

  // Comes before the history file is looked at, so the system log has the call even when the file
  // is turned off or cannot be written.
  platform::WriteSystemLog(
      r.ended == "fatal" ? platform::LogPriority::kError : platform::LogPriority::kInfo,
      HistorySyslogText(r));
  const std::optional<std::string> path = HistoryFilePath();
  if (!path) return;
  const std::string line = HistoryJsonLine(r);
  // An empty answer means the line was written; otherwise the text says what went wrong and
  // becomes part of the message below.
  const std::string failed = platform::AppendLineLocked(*path, line, kHistoryWaitMs);
  if (failed.empty()) return;
  // Carries the complete JSON line, without its closing line end, so that the record can still be
  // recovered from standard error or the system log.
  const std::string said = "the call history " + *path + " " + failed +
                           "; the call's line: " + line.substr(0, line.size() - 1);
  platform::WriteStandardError(said);
  platform::WriteSystemLog(platform::LogPriority::kError, said);
}

}  // namespace gatepass::door
