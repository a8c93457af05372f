#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "src/line/line_backends.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"
#include "src/platform/setup_probes.h"

namespace gatepass::line {

int16_t DeviceLine::Open(int16_t, int16_t&, int16_t data_bits, int16_t parity, int32_t speed,
                         int16_t flow, int16_t) {
  Close();
  int fd;
  do {
    fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  int16_t error = platform::kErrDeviceUnavailable;
  const int open_errno = fd < 0 ? errno : 0;
  if (fd >= 0) {
    error = Attach(fd, fd, /*owned=*/true, data_bits, parity, speed, flow);
    if (error != platform::kErrNone) close(fd);
  }
  if (error == platform::kErrNone) return error;
  // The device is what a failed start-up names, with why it could not be
  // opened, in the words the set-up check uses.
  std::string why = open_errno != 0 ? platform::LineDeviceProblem(path_) : std::string();
  if (why.empty() && open_errno != 0) why = path_ + ": " + std::strerror(open_errno);
  platform::NoteFailure(error, why.empty() ? path_ : why);
  return error;
}

}  // namespace gatepass::line
