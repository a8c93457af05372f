// The end of every failure path: the ERROR! screen, a line in LINTEL.ERR, and
// the end of the program with the exit code last set.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::display {

[[noreturn]] void ReportFatalError(int16_t error_number, int16_t line_number);

// The message of an error number ("Undefined error" for one not in the table).
std::string ErrorMessage(int16_t error_number);

// The LINTEL.ERR line for a failure at the given date and time, without line end.
std::string ErrorLogLine(int16_t error_number, int16_t line_number, int month, int day,
                         int year, int hour, int minute, int second);

// A module's error trap: a failed operation (error != 0) ends the program
// through ReportFatalError with the module's location number.
inline void Trap(int16_t error, int16_t location) {
  if (error != 0) ReportFatalError(error, location);
}

}  // namespace gatepass::display
