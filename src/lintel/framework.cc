#include "src/lintel/framework.h"

#include "src/dropfile/text.h"

namespace gatepass::lintel {

FrameworkState& Framework() {
  static FrameworkState state;
  return state;
}

bool LocalRunRequested() { return LocalRunIn(Framework().CommandLine); }

bool LocalRunIn(const std::string& command_line) {
  // "LOCAL" counts anywhere on the line except inside the configuration path:
  // Linux paths such as /usr/local/... would otherwise turn every call into a
  // local run that writes nothing back. A first word that is LOCAL itself
  // still asks for a local run.
  const std::string line = dropfile::UpperCase(command_line);
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  size_t end = line.find(' ', start);
  if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, "LOCAL") ==
      0) {
    return true;
  }
  return end != std::string::npos && line.find("LOCAL", end) != std::string::npos;
}

}  // namespace gatepass::lintel
