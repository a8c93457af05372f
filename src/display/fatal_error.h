// The end of every failure path: the ERROR! screen, a line in LINTEL.ERR, and
// the end of the program with the exit code last set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::display {

[[noreturn]] void ReportFatalError(int16_t error_number, int16_t line_number);

// The failure the report was made for, for the record of how the call ended;
// number 0 while there was none.
struct FatalErrorSeen {
  int16_t error_number = 0;
  int16_t line_number = 0;
};
FatalErrorSeen FatalErrorReported();
// Forgets it (tests run several calls in one process).
void ForgetFatalErrorReported();

// Takes the place of the report: the screen, the pause and the LINTEL.ERR
// line. The configuration check uses it to list a failure and write nothing.
// The program ends right after the hook; null puts the report back.
using FatalErrorHook = void (*)(int16_t error_number, int16_t line_number);
void SetFatalErrorHook(FatalErrorHook hook);

// A step the report runs last, after LINTEL.ERR and standard error and just
// before the program ends: what the way out owes the board even on a failure
// (the hang-up of a caller whose log-off the drop file already holds). It runs
// once; null sets none.
using FatalErrorEnding = void (*)();
void SetFatalErrorEnding(FatalErrorEnding step);

// A line the report adds after its own, in LINTEL.ERR (behind "Gatepass: ")
// and on standard error, for as long as it is set: what a failure from here
// on leaves undone (an upgrade granted but not yet in the drop file). Empty
// sets none.
void SetFatalErrorNote(std::string note);

// The message of an error number ("Undefined error" for one not in the table).
std::string ErrorMessage(int16_t error_number);

// The LINTEL.ERR line for a failure at the given date and time, without line end.
std::string ErrorLogLine(int16_t error_number, int16_t line_number, int month, int day, int year,
                         int hour, int minute, int second);

// The line standard error gets for a fatal error, without the program name:
// "error 53 (File not found) at 441: dszlog.4.log"; without ": ..." when the
// failure was about no file or device.
std::string FatalErrorSummary(int16_t error_number, int16_t line_number,
                              std::string_view failed_on);

// A module's error trap: a failed operation (error != 0) ends the program
// through ReportFatalError with the module's location number.
inline void Trap(int16_t error, int16_t location) {
  if (error != 0) ReportFatalError(error, location);
}

}  // namespace gatepass::display
