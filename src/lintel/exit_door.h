// The single way out of the door.
#pragma once

#include <string_view>

namespace gatepass::lintel {

// "Y" farewell, "N" silent return (any other mode too), "G" log-off; compared
// in upper case. Writes the drop file back and ends the program.
[[noreturn]] void ExitDoor(std::string_view mode);

}  // namespace gatepass::lintel
