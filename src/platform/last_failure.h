// What the last file or line operation failed on. The operations return only
// an error number, and the module that traps it knows only its location; the
// fatal-error report reads this record to name the file or device as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gatepass::platform {

// A file or line operation on `what` failed with `error`.
void NoteFailure(int16_t error, std::string_view what);
// A file or line operation succeeded: whatever failed before is not what a
// later error is about.
void NoteSuccess();
// The path or device the last operation failed on, when it failed with
// `error`; empty when it succeeded or failed with another number (the error
// being reported then came from somewhere else).
std::string FailedOn(int16_t error);

}  // namespace gatepass::platform
