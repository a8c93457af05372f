#include "src/platform/standard_error.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace gatepass::platform {

void WriteStandardError(std::string_view message) {
  std::string line = "gatepass: ";
  line += message;
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody listens: the door ends all the same
    done += static_cast<size_t>(n);
  }
}

}  // namespace gatepass::platform
