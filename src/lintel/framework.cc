#include "src/lintel/framework.h"

namespace gatepass::lintel {

FrameworkState& Framework() {
  static FrameworkState state;
  return state;
}

bool LocalRunRequested() { return Framework().CommandLine.find("LOCAL") != std::string::npos; }

}  // namespace gatepass::lintel
