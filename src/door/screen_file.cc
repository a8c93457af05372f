#include "src/door/screen_file.h"

#include <array>
#include <string>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/display/output.h"
#include "src/platform/files.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocScreenFileOpen = 411;
constexpr int16_t kLocScreenFileShort = 412;
constexpr std::array<size_t, 5> kSectionLines = {21, 22, 22, 22, 22};

std::array<std::vector<std::string>, 5>& Sections() {
  static std::array<std::vector<std::string>, 5> sections;
  return sections;
}

}  // namespace

void LoadScreenFile() {
  platform::Result<std::vector<std::string>> lines = platform::ReadLines("gatepas4.scr");
  display::Trap(lines.error, kLocScreenFileOpen);
  size_t next = 0;
  for (size_t s = 0; s < kSectionLines.size(); ++s) {
    std::vector<std::string>& section = Sections()[s];
    section.clear();
    for (size_t i = 0; i < kSectionLines[s]; ++i, ++next) {
      if (next >= lines.value.size())
        display::Trap(platform::kErrInputPastEnd, kLocScreenFileShort);
      section.push_back(lines.value[next]);
    }
  }
}

void ShowSection(int n) {
  display::ClearScreen(0);
  if (n < 1 || n > static_cast<int>(Sections().size())) return;
  for (const std::string& line : Sections()[n - 1]) {
    display::PrintText(line, 13, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  }
}

void ResetScreenFile() {
  for (auto& section : Sections()) section.clear();
}

}  // namespace gatepass::door
