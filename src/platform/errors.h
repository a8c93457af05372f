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

}  // namespace gatepass::platform
