// gatepass --check CONFIG [LOCAL]: the set-up read the way a call reads it
// (configuration, drop file, the door's lines, screen file), with no line
// opened, nothing sent and no file written, and a report of what was found
// and of every problem that would stop a call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/services/trial_run.h"

namespace gatepass::door {

// The door's command line for the check when `args` (the program name left
// out) ask for one: every word but --check, joined by blanks.
std::optional<std::string> CheckCommandLine(const std::vector<std::string>& args);

struct CheckReport {
  std::string text;                   // the readable report, problems included
  std::vector<std::string> problems;  // one line each
};

// Reads the set-up for `command_line` in trial runs and reports. Only the
// reading runs in the trials; the report is made here.
CheckReport CheckSetUp(const std::string& command_line);

// The part of the report about the caller's line, for the record a drop-file
// reader left: which line a call would open, and why it could not.
// `line_env` is GATEPASS_LINE.
struct LineFinding {
  std::string line;     // in words
  std::string problem;  // empty when a call could open it
  std::string telnet;   // what GATEPASS_TELNET makes of the line, in words
  // For a line a board relays (standard input and output, a pseudo-terminal):
  // what no setting of the door's can survive, and the board settings that
  // avoid it, one line each; empty otherwise.
  std::vector<std::string> notes;
};
LineFinding FindCallerLine(const dropfile::DoorState& state, const std::string& line_env);

// The problem a reading trial shows, or empty when it came back. `subject`
// names what was read ("the screen file gatepas4.scr"); `sent` is what the
// trial sent.
std::string TrialProblem(const std::string& subject, const services::TrialOutcome& outcome,
                         int time_limit_ms);

}  // namespace gatepass::door
