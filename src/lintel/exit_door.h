// The single way out of the door.
#pragma once

#include <string_view>

namespace gatepass::lintel {

// "Y" farewell, "N" silent return (any other mode too), "G" log-off; compared
// in upper case. Writes the drop file back and ends the program.
[[noreturn]] void ExitDoor(std::string_view mode);

// Run once the drop file has been written back, before the line is given up:
// what the door kept only until the caller's data had reached the board. A
// write-back that fails ends the program before it. Null runs nothing.
using AfterWriteBack = void (*)();
void SetAfterWriteBack(AfterWriteBack step);

}  // namespace gatepass::lintel
