#include "src/door/config_check.h"

#include <array>
#include <cstdint>
#include <sstream>
#include <utility>

#include "src/console/cell_screen.h"
#include "src/console/local_console.h"
#include "src/display/fatal_error.h"
#include "src/door/activity_log.h"
#include "src/door/call_history.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/setup_values.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/line/line_choice.h"
#include "src/line/line_settings.h"
#include "src/lintel/caller_line.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"
#include "src/platform/clock.h"
#include "src/platform/file_system.h"
#include "src/platform/files.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "src/platform/setup_probes.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

// A reader that takes longer than this would hold a call up: it waits on a
// pipe, a device or a dead network share.
constexpr int kTrialLimitMs = 3000;

constexpr char kScreenFileName[] = "gatepas4.scr";
constexpr std::array<std::pair<const char*, size_t>, 5> kSections = {{{"title", 21},
                                                                      {"first-level screen", 22},
                                                                      {"information menu", 22},
                                                                      {"protocol screen", 22},
                                                                      {"result screen", 22}}};

// What a trial sends, one message a line: a report line, a problem, or what
// the end of the program in the trial left behind.
constexpr char kLine = '=';
constexpr char kProblem = '!';
constexpr char kFatal = '#';     // error number and location
constexpr char kScreen = '~';    // a row the door had on its local screen
constexpr char kDropFile = '>';  // the drop file's path, as far as it was read

void Send(char tag, const std::string& text) {
  std::string message(1, tag);
  for (char c : text) message += (c == '\n' || c == '\r') ? ' ' : c;
  services::TrialSend(message + "\n");
}

std::vector<std::string> Messages(const std::string& sent, char tag) {
  std::vector<std::string> found;
  std::istringstream in(sent);
  for (std::string message; std::getline(in, message);) {
    if (!message.empty() && message[0] == tag) found.push_back(message.substr(1));
  }
  return found;
}

// Inside a trial: a fatal error is noted, not shown, logged or waited for.
void NoteFatalError(int16_t error_number, int16_t line_number) {
  Send(kFatal, std::to_string(error_number) + " " + std::to_string(line_number) + " " +
                   platform::FailedOn(error_number));
}

// Inside a trial, when the program ends: what the door had put on the local
// screen (an error screen's message) goes into the report.
void SendLastWords() {
  Send(kDropFile, dropfile::State().DropFilePath);
  console::CellScreen& screen = console::Screen();
  for (int row = 1; row <= 23; ++row) {
    std::string cells;
    for (int column = 1; column <= console::CellScreen::kColumns; ++column) {
      cells.push_back(static_cast<char>(screen.At(row, column).ch));
    }
    const std::string text = dropfile::Trim(cells);
    if (!text.empty()) Send(kScreen, text);
  }
}

services::TrialOutcome Trial(const std::function<void()>& piece) {
  return services::RunTrial(
      [&piece] {
        display::SetFatalErrorHook(&NoteFatalError);
        piece();
      },
      kTrialLimitMs, &SendLastWords);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Field(const std::string& name, const std::string& value) {
  std::string label = "  " + name + ":";
  if (label.size() < 22) label.resize(22, ' ');
  return label + value;
}

std::string WhereFound(const std::string& dos_path) {
  const platform::Result<std::string> resolved = platform::ResolvePath(dos_path);
  if (!resolved.ok()) {
    return " (cannot be looked at: " + display::ErrorMessage(resolved.error) + ")";
  }
  return resolved.value == dos_path ? std::string() : " (" + resolved.value + ")";
}

// A file whose test failed is not called missing: WhereFound then says why it
// could not be looked at.
bool Exists(const std::string& dos_path) {
  const platform::Result<int16_t> exists = platform::FileExists(dos_path);
  return !exists.ok() || exists.value != 0;
}

// --- The pieces that run in trials ------------------------------------------

// The general directory a DOOR.SYS names (line 34) holds the activity log,
// which the call writes as soon as it starts: a directory that is not there
// (a drive letter no GATEPASS_DRIVE_X maps) stops every call.
void CheckGeneralDirectory(const dropfile::DoorState& s) {
  if (s.GenDir.empty()) return;
  const platform::Result<std::string> resolved = platform::ResolvePath(ActivityLogPath());
  if (!resolved.ok()) {
    Send(kProblem,
         "the general directory " + Quoted(s.GenDir) +
             " (DOOR.SYS line 34) cannot be looked at: " + display::ErrorMessage(resolved.error));
    return;
  }
  const std::string folder = FolderOf(resolved.value);
  const bool there = platform::IsDirectory(folder);
  Send(kLine, Field("general directory",
                    Quoted(s.GenDir) + " (" + folder + ")" + (there ? "  there" : "  NOT THERE")));
  if (there) return;
  std::string problem = "the general directory " + Quoted(s.GenDir) +
                        " (DOOR.SYS line 34) is not there as " + folder +
                        ": the door would stop with error 76 (Path not found) at location 421 "
                        "when it writes its activity log";
  const char drive = s.GenDir.size() >= 2 && s.GenDir[1] == ':' ? s.GenDir[0] : '\0';
  if ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) {
    const char upper = static_cast<char>(drive & ~0x20);
    problem += std::string("; map drive ") + upper + ": with GATEPASS_DRIVE_" + upper;
  }
  Send(kProblem, problem);
}

std::string CharsetInWords(const line::LineSettings& settings) {
  if (settings.problem.find("GATEPASS_CHARSET=") == 0) {
    return platform::GetEnv("GATEPASS_CHARSET") + ": NOT A VALUE";
  }
  switch (settings.charset) {
    case line::CallerCharset::kUtf8:
      return "utf8: CP437 glyphs go out as UTF-8";
    case line::CallerCharset::kAuto:
      return "auto: UTF-8 when the start-up probe finds a UTF-8 terminal";
    case line::CallerCharset::kCp437:
      break;
  }
  return "cp437: the classic bytes";
}

// The settings the shipped dsz and the log-off read, as a call would use them.
void SendLineSettings() {
  const std::string escape = platform::GetEnv("GATEPASS_DSZ_ESCAPE");
  Send(kLine, Field("dsz escape", escape == "1" ? "1: sz escapes every control character"
                                  : escape.empty() || escape == "0" ? "0: sz sends as lrzsz does"
                                                                    : escape + ": NOT A VALUE"));
  const std::string hang_up = platform::GetEnv("GATEPASS_HANGUP_FILE");
  if (hang_up.empty()) return;
  const std::string directory = platform::DirectoryOf(hang_up);
  const bool writable = platform::DirectoryWritable(directory);
  Send(kLine, Field("hang-up file", hang_up + (writable ? " (made on a log-off)"
                                                        : "  ITS DIRECTORY IS NOT WRITABLE")));
  if (!writable) {
    Send(kProblem, "GATEPASS_HANGUP_FILE=" + hang_up + " cannot be made: the directory " +
                       directory + " is not writable, and the board would not hang up on a G");
  }
}

// Start-up's reading, then the line the call would be on.
void CheckStartup(const std::string& command_line) {
  lintel::ReadCommandLine(command_line);
  lintel::ReadStartupFiles();
  dropfile::DoorState& s = dropfile::State();
  if (lintel::LocalRunRequested()) {
    Send(kLine, "Local test run: no drop file is read and no line is opened.");
    return;
  }
  Send(kLine, "Drop file");
  Send(kLine, Field("kind", std::string(dropfile::DropFileKindName(s.DropFileKind)) + " (kind " +
                                std::to_string(s.DropFileKind) + ")"));
  Send(kLine, Field("path", s.DropFilePath + WhereFound(s.DropFilePath)));
  Send(kLine, Field("caller", s.UserName.empty() ? "(no name)" : s.UserName));
  if (s.DropFileKind == dropfile::kKindUserinfoDat) {
    Send(kLine, Field("profile", s.SecurityProfile));
  } else {
    Send(kLine, Field("level", std::to_string(s.SecurityLevel)));
  }
  const platform::DateTime now = services::Platform().clock->Now();
  dropfile::UpdateTimeModel(s, now.hour, now.minute);
  Send(kLine, Field("minutes left", std::to_string(s.MinutesLeft)));
  if (s.DropFileKind == dropfile::kKindDoor32Sys) {
    // Line 9 means minutes or seconds depending on the board: show what was
    // read and how it was taken, so a wrong unit is plain to see.
    const std::string unit = s.Door32TimeInSeconds ? "seconds" : "minutes";
    Send(kLine, Field("time on line 9",
                      Quoted(s.Door32TimeText) + " in " + unit + " (GATEPASS_DOOR32_TIME=" + unit +
                          "): " + std::to_string(s.TimeLeftAtEntry) + " minutes"));
  }
  Send(kLine, Field("node", std::to_string(s.NodeNumber)));
  Send(kLine, Field("ANSI", s.UserAnsi != 0 ? "yes" : "no"));
  for (const std::string& problem : JudgeCallerRecord(s)) Send(kProblem, problem);
  const WriteBackProblems write_back =
      JudgeWriteBack(s, platform::DirectoryWritable, platform::FileWritable);
  for (const std::string& target : write_back.targets) Send(kLine, Field("written back", target));
  for (const std::string& problem : write_back.problems) Send(kProblem, problem);
  CheckGeneralDirectory(s);

  const LineFinding finding = FindCallerLine(s, platform::GetEnv("GATEPASS_LINE"));
  Send(kLine, "Caller's line");
  Send(kLine, Field("line", finding.line));
  Send(kLine, Field("telnet", finding.telnet));
  Send(kLine, Field("charset", CharsetInWords(line::ReadLineSettings())));
  SendLineSettings();
  for (size_t i = 0; i < finding.notes.size(); ++i) {
    Send(kLine, i == 0 ? Field("note", finding.notes[i]) : std::string(22, ' ') + finding.notes[i]);
  }
  if (!finding.problem.empty()) Send(kProblem, finding.problem);
  // Run the way the board runs the door, the check has the call's standard
  // input; its standard output is the report, wherever the sysop sends it.
  if (finding.problem.empty() && line::CallerLineSetting() == "stdio") {
    const std::string problem = line::StandardStreamProblem(0, "standard input");
    if (!problem.empty()) Send(kProblem, problem + " (GATEPASS_LINE=stdio)");
  }
}

// The door's fifteen lines, reached the way a local run reaches them (the
// framework's lines skipped, six with GTUSER.BBS), and the files they name.
void CheckDoorLines(const std::string& command_line) {
  lintel::ReadCommandLine(command_line);
  const std::string path = lintel::Framework().ConfigFilePath;
  const platform::Status readable = lintel::OpenConfigFile(path);
  // The first line names the drop file, which decides how many framework
  // lines come before the door's own.
  const std::string drop_file_line = readable.ok() ? lintel::ReadConfigLine().value : "";
  lintel::CloseConfigFile();
  if (!readable.ok()) {
    // A call's start-up reports this one; a local run has no start-up read.
    if (lintel::LocalRunRequested()) {
      Send(kProblem, "the configuration file " + Quoted(path) +
                         " cannot be read: " + display::ErrorMessage(readable.error));
    }
    return;
  }
  const int first_line = FirstDoorLine(drop_file_line);
  OpenConfigForLocalRun();
  ReadDoorConfig();
  const DoorConfig& c = Config();
  const bool offered_here = Exists(c.OfferFile);
  struct Row {
    const char* label;
    const std::string& value;
    enum { kText, kOffered, kOption, kOptionFile, kWritten } role;
  };
  const Row rows[] = {
      {"serial interrupt", c.PortIrq, Row::kText},
      {"port address", c.PortAddress, Row::kText},
      {"offered file", c.OfferFile, Row::kOffered},
      {"new security", c.NewSecurity, Row::kText},
      {"option B", c.ListShowEnabled, Row::kOption},
      {"B's file list", c.ListShowFile, Row::kOptionFile},
      {"option C", c.ListSendEnabled, Row::kOption},
      {"C's file list", c.ListSendFile, Row::kOptionFile},
      {"option A", c.OverviewEnabled, Row::kOption},
      {"A's overview", c.OverviewFile, Row::kOptionFile},
      {"option D", c.RatesEnabled, Row::kOption},
      {"D's rate list", c.RatesFile, Row::kOptionFile},
      {"profile 1", c.AllowedProfile1, Row::kText},
      {"profile 2", c.AllowedProfile2, Row::kText},
      {"caller bulletin", c.CallerBulletinFile, Row::kWritten},
  };
  Send(kLine, "The door's lines (as an editor numbers them)");
  bool option_on = false;
  int number = first_line - 1;
  for (const Row& row : rows) {
    ++number;
    std::string label = (number < 10 ? "  " : " ") + std::to_string(number) + " " + row.label;
    label.resize(std::max<size_t>(label.size() + 1, 22), ' ');
    std::string text = label + Quoted(row.value);
    switch (row.role) {
      case Row::kText:
        break;
      case Row::kOption:
        option_on = Enabled(row.value);
        text += option_on ? "  on" : "  off";
        break;
      case Row::kOffered:
        text += offered_here ? "  there" + WhereFound(row.value) : "  NOT THERE";
        if (!offered_here) {
          Send(kProblem, "the offered file " + Quoted(row.value) + " (line " +
                             std::to_string(number) + ") is not there");
        }
        break;
      case Row::kOptionFile: {
        const bool here = Exists(row.value);
        text += here ? "  there" + WhereFound(row.value) : "  NOT THERE";
        if (!here && option_on) {
          Send(kProblem, std::string(row.label) + " " + Quoted(row.value) + " (line " +
                             std::to_string(number) + ") is not there, and the option is on");
        }
        break;
      }
      case Row::kWritten:
        text += Exists(row.value) ? "  there" + WhereFound(row.value)
                                  : "  not there yet (written after an upgrade)";
        break;
    }
    Send(kLine, text);
  }
  const int16_t kind = dropfile::DropFileKindForPath(dropfile::Trim(drop_file_line));
  for (const std::string& problem : JudgeDoorLines(c, kind, first_line)) Send(kProblem, problem);
}

// The screen file as the door loads it, with the sections its length holds.
void CheckScreenFile() {
  platform::Result<std::vector<std::string>> lines = platform::ReadLines(kScreenFileName);
  Send(kLine, std::string("Screen file ") + kScreenFileName + WhereFound(kScreenFileName));
  if (lines.ok()) {
    size_t end = 0;
    for (const auto& [name, count] : kSections) {
      end += count;
      const bool complete = lines.value.size() >= end;
      Send(kLine, Field(name, std::to_string(count) + " lines" + (complete ? "" : "  MISSING")));
    }
  }
  LoadScreenFile();
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The history file each call appends to (GATEPASS_HISTORY): where it is and
// whether this user could add to it.
// What the current directory, where the nodes keep their shared records, sits
// on: the file system, whether the record locks work there, and a warning for
// a network mount that keeps its locks to this machine. The lock is tried on
// the caller list when there is one, else on the configuration file.
void JudgeSharedFileSystem(const std::string& config_path, std::string& text,
                           std::vector<std::string>& problems) {
  const platform::FileSystemFacts facts = platform::ExamineFileSystem(".");
  if (facts.type.empty()) {
    text += Field("file system", "unknown") + "\n";
  } else {
    text += Field("file system", facts.type + " (" + facts.source +
                                     (facts.network ? ", a network file system" : "") + ")") +
            "\n";
  }
  const platform::Result<int16_t> list = platform::FileExists("GPASS.Dat");
  const platform::Result<std::string> probe =
      platform::ResolvePath(list.ok() && list.value != 0 ? "GPASS.Dat" : config_path);
  if (probe.ok()) {
    const std::string lock_problem = platform::RecordLockProblem(probe.value);
    text += Field("record locks", lock_problem.empty() ? "yes" : "NO") + "\n";
    if (!lock_problem.empty()) {
      problems.push_back(lock_problem + ": nodes could not take turns at the shared records");
    }
  }
  if (!facts.warning.empty()) {
    text += Field("warning", facts.warning) + "\n";
  }
}

void JudgeCallHistory(std::string& text, std::vector<std::string>& problems) {
  const std::optional<std::string> path = HistoryFilePath();
  text += "Call history\n";
  if (!path) {
    text += Field("file", "none (GATEPASS_HISTORY=0), the system log only") + "\n";
    return;
  }
  const platform::Result<int16_t> exists = platform::FileExists(*path);
  const bool there = exists.ok() && exists.value != 0;
  const bool writable = there ? platform::FileWritable(*path)
                              : exists.ok() && platform::DirectoryWritable(FolderOf(*path));
  text += Field("file", *path + (there ? "" : " (made by the first call)")) + "\n" +
          Field("writable", writable ? "yes" : "NO") + "\n";
  if (!writable) {
    problems.push_back("the call history " + *path +
                       " could not be written by this user: calls would go to the system log "
                       "only");
  }
}

// GATEPASS_TELNET as the line will take it.
std::string TelnetInWords(const line::LineSettings& settings) {
  const std::string value = platform::GetEnv("GATEPASS_TELNET");
  if (settings.problem.find("GATEPASS_TELNET=") == 0) return value + ": NOT A VALUE";
  switch (settings.telnet) {
    case line::TelnetMode::kTelnet:
      return "1: the door speaks telnet (the caller's telnet socket)";
    case line::TelnetMode::kEscape:
      return "escape: 0xFF doubled, nothing negotiated";
    case line::TelnetMode::kOff:
      break;
  }
  return "0: a clean byte stream";
}

// A board between the door and the caller that re-encodes bytes above 0x7F
// for a UTF-8 terminal changes the transfer itself: no escaping survives it.
std::vector<std::string> RelayedLineNotes() {
  return {
      "a board that re-encodes bytes above 0x7F for a UTF-8",
      "terminal breaks every download, whatever is set here.",
      "Synchronet: Translate Character Set No (builds since",
      "2026-06-15; a released one needs a CP437 terminal, such",
      "as SyncTERM). ENiGMA: term.forceOutputEncoding: cp437",
      "(or a terminal it serves in CP437).",
  };
}

}  // namespace

std::optional<std::string> CheckCommandLine(const std::vector<std::string>& args) {
  bool asked = false;
  std::string command_line;
  for (const std::string& arg : args) {
    if (arg == "--check") {
      asked = true;
      continue;
    }
    if (!command_line.empty()) command_line += ' ';
    command_line += arg;
  }
  if (!asked) return std::nullopt;
  return command_line;
}

LineFinding FindCallerLine(const dropfile::DoorState& state, const std::string& line_env) {
  LineFinding finding;
  const line::LineSettings settings = line::ReadLineSettings();
  finding.telnet = TelnetInWords(settings);
  const lintel::CallerLineChoice choice =
      lintel::ChooseCallerLine(state, line_env, line::DescriptorLineProblem);
  if (!choice.problem.empty()) {
    finding.line = "none usable";
    finding.problem = choice.problem;
    return finding;
  }
  if (state.LocalMode == 1 && !choice.make_remote) {
    finding.line = "none: the drop file gives a local call (connect speed LOCAL)";
    return finding;
  }
  const std::string setting = choice.setting.empty() ? line_env : choice.setting;
  // MakeCallRemote gives port 0 a port the setting then names.
  if (setting.empty() && state.ComPort == 0) {
    finding.line = "none: the drop file names port 0";
    finding.problem =
        "the drop file gives a remote caller on port 0 (no line) and GATEPASS_LINE is not set: "
        "the door would talk to no one";
    return finding;
  }
  const line::LineProbe probe = line::ProbeCallerLine(setting, state.ComPort);
  finding.line = probe.line;
  finding.problem = probe.problem;
  if (finding.problem.empty() && !settings.problem.empty()) finding.problem = settings.problem;
  if (setting == "stdio" || setting.rfind("/dev/pts/", 0) == 0) finding.notes = RelayedLineNotes();
  return finding;
}

std::string TrialProblem(const std::string& subject, const services::TrialOutcome& outcome,
                         int time_limit_ms) {
  using End = services::TrialOutcome::End;
  const std::vector<std::string> screen = Messages(outcome.sent, kScreen);
  std::string shown;
  for (const std::string& row : screen) shown += (shown.empty() ? "" : " ") + row;
  switch (outcome.end) {
    case End::kReturned:
      return {};
    case End::kEnded: {
      const std::vector<std::string> fatal = Messages(outcome.sent, kFatal);
      if (!fatal.empty()) {
        std::istringstream numbers(fatal.front());
        int error = 0;
        int location = 0;
        numbers >> error >> location;
        std::string failed_on;
        std::getline(numbers >> std::ws, failed_on);
        // The subject may name it already (the drop file's own path), and
        // then only what is said of it is added.
        const std::string named = failed_on.substr(0, failed_on.find(' '));
        if (subject.find(named) != std::string::npos) {
          failed_on = dropfile::Trim(failed_on.substr(named.size()));
        }
        std::string text = subject + ": " + display::ErrorMessage(static_cast<int16_t>(error)) +
                           (failed_on.empty() ? "" : " (" + failed_on + ")") + ", error " +
                           std::to_string(error) + " at location " + std::to_string(location);
        if (!shown.empty()) text += "; the door shows " + Quoted(shown);
        return text;
      }
      if (!shown.empty()) return subject + ": the door ends, showing " + Quoted(shown);
      return subject + ": the door ends without a message";
    }
    case End::kSignal:
      return subject + ": the door crashes (signal " + std::to_string(outcome.code) + ")";
    case End::kExited:
      return subject + ": the door stops (exit status " + std::to_string(outcome.code) + ")";
    case End::kTimedOut:
      return subject + ": still not read after " + std::to_string(time_limit_ms / 1000) +
             " seconds; a call would hang here";
    case End::kNotStarted:
      return subject + ": could not be checked (no process for the check)";
  }
  return {};
}

CheckReport CheckSetUp(const std::string& command_line) {
  CheckReport report;
  std::string& text = report.text;
  auto take = [&report, &text](const std::string& subject, const services::TrialOutcome& outcome) {
    for (const std::string& line : Messages(outcome.sent, kLine)) text += line + "\n";
    for (const std::string& problem : Messages(outcome.sent, kProblem)) {
      report.problems.push_back(problem);
    }
    const std::string problem = TrialProblem(subject, outcome, kTrialLimitMs);
    if (!problem.empty()) report.problems.push_back(problem);
  };

  // The parent only parses the command line; the files are read in trials.
  std::string config_path = dropfile::Trim(command_line.substr(0, command_line.find(' ')));
  const bool local = lintel::LocalRunIn(command_line);
  text += "Gatepass set-up check of " + Quoted(config_path) + (local ? ", a local run" : "") + "\n";

  // A failure inside start-up's reading is the configuration's when no drop
  // file path had been read yet.
  services::TrialOutcome startup = Trial([&command_line] { CheckStartup(command_line); });
  const std::vector<std::string> fatal = Messages(startup.sent, kFatal);
  int location = 0;
  if (!fatal.empty()) {
    std::istringstream numbers(fatal.front());
    int error = 0;
    numbers >> error >> location;
  }
  const bool in_config = location == 101 || location == 102;
  const std::vector<std::string> drop_file = Messages(startup.sent, kDropFile);
  std::string subject = "the configuration file " + Quoted(config_path);
  if (!in_config) {
    subject = drop_file.empty() || drop_file.front().empty()
                  ? "the drop file"
                  : "the drop file " + Quoted(drop_file.front()) + WhereFound(drop_file.front());
  }
  take(subject, startup);
  take("the door's fifteen lines in " + Quoted(config_path),
       Trial([&command_line] { CheckDoorLines(command_line); }));
  take(std::string("the screen file ") + kScreenFileName, Trial([] { CheckScreenFile(); }));

  text += "Programs\n";
  for (const char* program : {"dsz", "sz"}) {
    const std::string found = platform::FindOnPath(program);
    text += Field(program, found.empty() ? "NOT ON PATH" : found) + "\n";
    if (!found.empty()) continue;
    if (local) {
      text += "                      (a local run sends no file)\n";
    } else {
      report.problems.push_back(std::string(program) + " is not on PATH: " +
                                (std::string(program) == "dsz"
                                     ? "every transfer would fail"
                                     : "dsz sends with lrzsz's sz; install lrzsz"));
    }
  }
  // Settings read by others than the door's start-up: the shipped dsz, and
  // the terminal the door would take.
  for (const char* setting : {"GATEPASS_DSZ_ESCAPE", "GATEPASS_HEADLESS"}) {
    const std::string value = platform::GetEnv(setting);
    if (value.empty() || value == "0" || value == "1") continue;
    report.problems.push_back(std::string(setting) + "=" + value + " is neither 0 nor 1" +
                              (std::string(setting) == "GATEPASS_DSZ_ESCAPE"
                                   ? ": dsz would send nothing"
                                   : ": the door would run headless"));
  }
  const std::string here = platform::CurrentDirectory();
  const bool writable = platform::DirectoryWritable(".");
  text += "Current directory\n" + Field("path", here.empty() ? "." : here) + "\n" +
          Field("writable", writable ? "yes" : "NO") + "\n";
  if (!writable) {
    report.problems.push_back("the current directory " + here +
                              " is not writable: the door writes its logs and records there");
  }
  JudgeSharedFileSystem(config_path, text, report.problems);
  JudgeCallHistory(text, report.problems);

  if (report.problems.empty()) {
    text += "\nNo problems: a call could run.\n";
  } else {
    text += "\n" + Plural(report.problems.size(), "problem") + ":\n";
    for (const std::string& problem : report.problems) text += "  - " + problem + "\n";
  }
  return report;
}

}  // namespace gatepass::door
