/*
 * Opens the serial device at path_ and passes its descriptor to Attach as owned, so that Close
 * later restores the settings and closes it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/line/line_backends.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"

namespace gatepass::line {

int16_t DeviceLine::Open(int16_t, int16_t&, int16_t data_bits, int16_t parity, int32_t speed,
                         int16_t flow, int16_t) {
  Close();
  int fd;
  do {
    fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  int16_t error = platform::kErrDeviceUnavailable;
  if (fd >= 0) {
    error = Attach(fd, fd, /*owned=*/true, data_bits, parity, speed, flow);
    // Attach takes the descriptor over only when it succeeds, so one it refused has to be closed
    // here.
    if (error != platform::kErrNone) close(fd);
  }
  // The device is what a failed start-up names.
  if (error != platform::kErrNone) platform::NoteFailure(error, path_);
  return error;
}

}  // namespace gatepass::line
