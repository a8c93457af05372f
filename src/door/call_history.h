// The call history: one record per call, whatever ended it, filled along the
// way by the few places that know (the start, the offer, each transfer, the
// upgrade, the exit) and written once the program ends: a JSON line appended
// to the history file that the nodes share, and a line in the system log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/clock.h"

namespace gatepass::door {

// One run of the transfer driver, and what its log line said.
struct TransferRecord {
  std::string file;        // as configured
  char protocol = 0;       // the key on the protocol screen (Z, Y, ...)
  int driver_status = -1;  // the driver's exit status; -1 when it could not start
  bool logged = false;     // the transfer log held a line
  std::string code;        // the log line's code: the protocol's letter, E, L
  int64_t bytes = -1;      // -1: not in the log
  int64_t bps = -1;
  int64_t cps = -1;
  int64_t errors = -1;
  std::string result;  // "ok", "failed", "lost", "no log"
};

struct CallRecord {
  std::string started;  // local time, 2024-05-04T13:02:01
  std::string time;     // when the call ended
  int node = 0;
  std::string caller;     // UTF-8
  std::string drop_file;  // the kind's name, "local" for a local run
  bool profile = false;   // the levels are security profiles (USERINFO.DAT)
  std::string level_before;
  std::string level_after;
  std::string offer_file;   // empty: the caller never asked for the offer
  int64_t offer_size = -1;  // -1: not measured
  bool refused = false;     // the admission check kept the caller out
  std::vector<TransferRecord> transfers;
  bool upgraded = false;      // the configured security was given and kept (the marker holds it)
  bool upgrade_lost = false;  // given, but the call ended before any file held it
  std::string ended;          // "Q", "G", "hangup", "stopped", "timeout", "time-limit",
                              // "sysop-key", "no-fossil", "start-up", "fatal"
  std::string key;            // the sysop key that ended the call
  int error = 0;              // a fatal error's number and location
  int error_at = 0;
  std::string ended_during;  // the exit a fatal error interrupted
  int exit_code = 0;
};

// The offer's outcome in one word: "upgraded", "not kept" (granted, then lost
// before any file held it), the last transfer's result of the offered file,
// "refused", "not sent" (asked for, nothing sent), or "-" (never asked for).
std::string OfferOutcome(const CallRecord& record);

// The record as one JSON line, with its line end.
std::string HistoryJsonLine(const CallRecord& record);
// The record read back from a line of the history file; nothing when the line
// is not one of ours or is cut or garbled.
std::optional<CallRecord> ParseHistoryLine(std::string_view line);
// The same facts for the system log, key=value, one line.
std::string HistorySyslogText(const CallRecord& record);

// The transfer log line's fields into `transfer`; `lines` as the log holds
// them, the last line that is not blank counting.
void ReadTransferLogLine(const std::vector<std::string>& lines, TransferRecord& transfer);

// A name in CP437 bytes as UTF-8.
std::string Cp437ToUtf8(std::string_view text);
// 2024-05-04T13:02:01.
std::string HistoryTime(const platform::DateTime& when);

// Where the history goes: GATEPASS_HISTORY, a path; unset or empty, the
// file gatepass-history.jsonl in the door's directory (the current one); "0",
// nowhere (the system log still gets its line).
inline constexpr const char* kHistoryFileName = "gatepass-history.jsonl";
std::optional<std::string> HistoryFilePath();

// The record of the call now running.
CallRecord& CurrentCall();
// The call has begun: from here on the end of the program writes its line.
void BeginCall();
// The drop file has been read: who the caller is and their security as the
// board gave it.
void NoteCaller();
// The caller asked for the offered file of `size` bytes.
void NoteOfferAsked(const std::string& file, int64_t size);
void NoteOfferRefused();
// The driver ran for `file` and ended with `driver_status`: the node's
// transfer log is read for its outcome before anything deletes it.
void NoteTransfer(const std::string& file, char protocol, int driver_status);
// The configured security was given to the caller (NoteUpgradeGranted), and
// then kept in the upgrade marker (NoteUpgrade). A call that ends between the
// two took the upgrade nowhere: its line says so, with the level the board
// still has.
void NoteUpgradeGranted();
void NoteUpgrade();
// The program ends with `exit_code`: the record is completed (how the call
// ended, the security that goes back) and written, once. A history that
// cannot be written is told on standard error; it changes nothing else.
void FinishCall(int exit_code);

}  // namespace gatepass::door
