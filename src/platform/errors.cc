#include "src/platform/errors.h"

#include <cerrno>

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

}  // namespace gatepass::platform
