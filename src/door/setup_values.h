// What the set-up check says about values, beyond their presence: a number
// the door would read differently from what is written, a level the board
// cannot store, a switch that is neither Y nor N, a caller's record that does
// not look like a call, and a file the call writes back that it may not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/door/door_config.h"
#include "src/dropfile/door_state.h"

namespace gatepass::door {

// The editor's line number of the first of the door's fifteen lines, after
// the framework's four (six when `drop_file_line` names GTUSER.BBS).
int FirstDoorLine(const std::string& drop_file_line);

// The directory part of a Linux path with its closing "/", "." when the
// path names none.
std::string FolderOf(const std::string& path);

// The problems with the door's lines for a drop file of `kind`; `first_line`
// as FirstDoorLine gives it.
std::vector<std::string> JudgeDoorLines(const DoorConfig& config, int16_t kind, int first_line);

// The problems with a caller's record as a reader left it.
std::vector<std::string> JudgeCallerRecord(const dropfile::DoorState& state);

// The files the call writes back for the record's drop-file kind, and why
// the user running the check could not write them; `writable_dir` and
// `writable_file` answer for a resolved path.
struct WriteBackProblems {
  std::vector<std::string> targets;   // as the report lists them
  std::vector<std::string> problems;  // one line each
};
WriteBackProblems JudgeWriteBack(const dropfile::DoorState& state,
                                 bool (*writable_dir)(const std::string&),
                                 bool (*writable_file)(const std::string&));

}  // namespace gatepass::door
