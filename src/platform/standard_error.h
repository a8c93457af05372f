// Messages for the sysop on the door's standard error: why the door cannot go
// on, for a BBS that keeps what its doors say there.
#pragma once

#include <string_view>

namespace gatepass::platform {

// Writes "gatepass: ", `message` and a line end with one write, so that the
// lines of several nodes sharing one log never interleave.
void WriteStandardError(std::string_view message);

}  // namespace gatepass::platform
