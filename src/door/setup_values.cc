#include "src/door/setup_values.h"

#include <algorithm>
#include <cctype>

#include "src/dropfile/text.h"
#include "src/platform/files.h"

namespace gatepass::door {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string LineNote(int line) { return "(line " + std::to_string(line) + ")"; }

// True when `text`, blanks around it aside, is one whole signed number, so
// that the door's reading of its leading number takes all of it.
bool WholeNumber(const std::string& text) {
  const std::string trimmed = dropfile::Trim(text);
  size_t i = 0;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) ++i;
  if (i == trimmed.size()) return false;
  for (; i < trimmed.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(trimmed[i]))) return false;
  }
  return true;
}

bool PcboardKind(int16_t kind) {
  return kind == dropfile::kKindPcboardSys || kind == dropfile::kKindUsersSys;
}

// The highest level the board's file keeps: PCBoard's USERS record holds a
// byte, the text drop files a 16-bit number.
int32_t HighestLevel(int16_t kind) { return PcboardKind(kind) ? 255 : 32767; }

void JudgeNewSecurity(const std::string& value, int16_t kind, int line,
                      std::vector<std::string>& problems) {
  const std::string subject = "new security " + Quoted(value) + " " + LineNote(line);
  if (NoChange(value)) return;
  if (kind == dropfile::kKindUserinfoDat) {
    if (dropfile::Trim(value).empty()) {
      problems.push_back(subject + " is empty: a caller who downloads gets a blank profile");
    }
    return;
  }
  const int32_t level = dropfile::TextToInt32(value);
  if (!WholeNumber(value)) {
    problems.push_back(subject + " is read as " + std::to_string(level) +
                       ": a caller who downloads gets level " + std::to_string(level));
    return;
  }
  const int32_t highest = HighestLevel(kind);
  if (level < 0 || level > highest) {
    const std::string kept =
        level < 0 ? "" : ", which it would keep as " + std::to_string(std::min(level, highest));
    problems.push_back(subject + " is outside 0 to " + std::to_string(highest) + ", the levels " +
                       dropfile::DropFileKindName(kind) + " can hold" +
                       (PcboardKind(kind) ? kept : std::string()));
  }
}

}  // namespace

int FirstDoorLine(const std::string& drop_file_line) {
  return FrameworkLineCount(drop_file_line) + 1;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::vector<std::string> JudgeDoorLines(const DoorConfig& config, int16_t kind, int first_line) {
  std::vector<std::string> problems;
  JudgeNewSecurity(config.NewSecurity, kind, first_line + 3, problems);
  struct Switch {
    const char* label;
    const std::string& value;
    int index;
  };
  const Switch switches[] = {{"option B", config.ListShowEnabled, 4},
                             {"option C", config.ListSendEnabled, 6},
                             {"option A", config.OverviewEnabled, 8},
                             {"option D", config.RatesEnabled, 10}};
  for (const Switch& s : switches) {
    if (s.value == "Y" || s.value == "N") continue;
    problems.push_back(std::string(s.label) + " " + Quoted(s.value) + " " +
                       LineNote(first_line + s.index) +
                       " is neither Y nor N: the door takes it as N (off)");
  }
  return problems;
}

std::vector<std::string> JudgeCallerRecord(const dropfile::DoorState& state) {
  std::vector<std::string> problems;
  const std::string kind = dropfile::DropFileKindName(state.DropFileKind);
  if (dropfile::Trim(state.UserName).empty()) {
    problems.push_back("the drop file names no caller: is it really a " + kind + "?");
  }
  if (state.MinutesLeft < 2) {
    problems.push_back("the caller has " + std::to_string(state.MinutesLeft) +
                       " minutes left: the call would end at once (\"Sorry, but your time has "
                       "expired!\")");
  }
  if (state.NodeNumber < 1) {
    problems.push_back("the drop file gives node " + std::to_string(state.NodeNumber) +
                       ": nodes count from 1 (is it really a " + kind + "?)");
  }
  return problems;
}

WriteBackProblems JudgeWriteBack(const dropfile::DoorState& state,
                                 bool (*writable_dir)(const std::string&),
                                 bool (*writable_file)(const std::string&)) {
  WriteBackProblems found;
  switch (state.DropFileKind) {
    case dropfile::kKindNone:
    case dropfile::kKindChainTxt:
    case dropfile::kKindGtuserBbs:
    case dropfile::kKindDoor32Sys:
      return found;  // nothing goes back
    default:
      break;
  }
  // The drop file is replaced whole: a new file beside it, renamed over it.
  // A path that cannot be looked at is the reader's to report; here it is
  // judged as given.
  const platform::Result<std::string> looked = platform::ResolvePath(state.DropFilePath);
  const std::string resolved = looked.ok() ? looked.value : state.DropFilePath;
  const std::string directory = FolderOf(resolved);
  found.targets.push_back(state.DropFilePath + " (replaced whole)");
  if (!writable_dir(directory)) {
    found.problems.push_back("the drop file's directory " + directory +
                             " is not writable by this user: the call could not write " +
                             state.DropFilePath + " back, and the caller's data would be lost");
  }
  // PCBoard's USERS file is written in place, the caller's record only.
  if (PcboardKind(state.DropFileKind)) {
    found.targets.push_back(state.UsersFilePath + " (the caller's record)");
    const platform::Result<std::string> users = platform::ResolvePath(state.UsersFilePath);
    if (!writable_file(users.ok() ? users.value : state.UsersFilePath)) {
      found.problems.push_back("the USERS file " + Quoted(state.UsersFilePath) +
                               " is not writable by this user: an upgrade would never reach "
                               "the caller's record");
    }
  }
  return found;
}

}  // namespace gatepass::door
