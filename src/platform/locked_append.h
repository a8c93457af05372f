// One whole line appended to a file that the doors of several nodes share,
// under the file's lock.
#pragma once

#include <string>
#include <string_view>

namespace gatepass::platform {

// Appends `line` with one write() on a descriptor opened with O_APPEND, while
// holding the file's record lock (waiting at most `wait_ms` for it), so that
// lines of nodes appending at once never interleave, on a network file system
// too. The file is created with mode 0640 (less what the umask takes) when
// missing; it must be a regular file, and it is refused at once, never waited
// on, when it is not (a FIFO, a device) or is a symbolic link. A write that
// falls short (a full disk) is cut back to where the line began: no half line
// stays. Returns why it failed, empty when the line is in the file. `path` is
// a Linux path, used as given.
std::string AppendLineLocked(const std::string& path, std::string_view line, int wait_ms);

}  // namespace gatepass::platform
