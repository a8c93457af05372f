#include "src/platform/errors.h"

#include <cerrno>

#include "src/platform/process.h"

namespace gatepass::platform {

int16_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a file-size limit (ulimit -f) is a full disk to the door
      return kErrDiskFull;
    case ENOTDIR:
      return kErrPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
      return kErrBadFileName;
    default:
      return kErrDeviceIo;
  }
}

namespace {

FatalErrorReport g_fatal_error_report = nullptr;

}  // namespace

void SetFatalErrorReport(FatalErrorReport report) { g_fatal_error_report = report; }

void FatalError(int16_t error_number, int16_t line_number) {
  if (g_fatal_error_report) g_fatal_error_report(error_number, line_number);
  EndProgram();
}

}  // namespace gatepass::platform
