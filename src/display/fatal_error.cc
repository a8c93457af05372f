#include "src/display/fatal_error.h"

#include <array>

#include "src/platform/process.h"

namespace gatepass::display {

// Placeholder until the ERROR! screen lands: ends the program with the code set.
void ReportFatalError(int16_t, int16_t) { platform::EndProgram(); }

std::string ErrorMessage(int16_t) { return "Undefined error"; }

}  // namespace gatepass::display
