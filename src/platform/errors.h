// Error numbers of the door's run-time failures and the small value types that
// carry them. Platform operations never end the program: they return one of
// these numbers, and the module that called them hands a failure, with its own
// location number, to the fatal-error report.
#pragma once

#include <cstdint>
#include <utility>

namespace gatepass::platform {

enum ErrorNumber : int16_t {
  kErrNone = 0,
  kErrIllegalFunctionCall = 5,
  kErrBadFileNumber = 52,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadRecordNumber = 63,
  kErrBadFileName = 64,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
};

// Maps an errno value onto the error table: not found 53, permission 70,
// disk full 61 (a file-size limit too), path not found 76, bad name 64,
// anything else I/O 57.
int16_t ErrorFromErrno(int err);

// Outcome of an operation without a value; error 0 is success.
struct [[nodiscard]] Status {
  int16_t error = kErrNone;
  bool ok() const { return error == kErrNone; }
};

// Outcome of an operation with a value; the value is meaningful only when ok().
template <class T>
struct [[nodiscard]] Result {
  T value{};
  int16_t error = kErrNone;
  bool ok() const { return error == kErrNone; }
  static Result Fail(int16_t error) { return Result{T{}, error}; }
  static Result Ok(T value) { return Result{std::move(value), kErrNone}; }
};

// The end of every failure path. The report the door shows (its error screen
// and the log line) is set by the layer that draws it, as the program starts;
// without one the program ends at once with the exit code last set.
using FatalErrorReport = void (*)(int16_t error_number, int16_t line_number);
void SetFatalErrorReport(FatalErrorReport report);
[[noreturn]] void FatalError(int16_t error_number, int16_t line_number);

// A module's error trap: a failed operation (error != 0) ends the program
// through FatalError with the module's location number.
inline void Trap(int16_t error, int16_t location) {
  if (error != 0) FatalError(error, location);
}

}  // namespace gatepass::platform
