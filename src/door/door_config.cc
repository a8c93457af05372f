#include "src/door/door_config.h"

#include <array>

#include "src/display/fatal_error.h"
#include "src/dropfile/text.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocConfigLine = 401;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

DoorConfig& Config() {
  static DoorConfig config;
  return config;
}

void ReadDoorConfig() {
  DoorConfig& c = Config();
  std::array<std::string*, 15> fields = {
      &c.PortIrq,         &c.PortAddress,     &c.OfferFile,      &c.NewSecurity,
      &c.ListShowEnabled, &c.ListShowFile,    &c.ListSendEnabled, &c.ListSendFile,
      &c.OverviewEnabled, &c.OverviewFile,    &c.RatesEnabled,   &c.RatesFile,
      &c.AllowedProfile1, &c.AllowedProfile2, &c.CallerBulletinFile};
  for (std::string* field : fields) {
    platform::Result<std::string> line = lintel::ReadConfigLine();
    display::Trap(line.error, kLocConfigLine);
    *field = line.value;
  }
  lintel::CloseConfigFile();
}

void OpenConfigForLocalRun() {
  std::string path = dropfile::Trim(lintel::Framework().ConfigFilePath);
  if (path.empty() || !lintel::OpenConfigFile(path).ok()) return;
  platform::Result<std::string> drop_file = lintel::ReadConfigLine();
  int framework_lines = 4;
  if (drop_file.ok() && EndsWith(dropfile::UpperCase(dropfile::Trim(drop_file.value)), "GTUSER.BBS")) {
    framework_lines = 6;
  }
  // Lines past the end are left for ReadDoorConfig to report.
  for (int i = 1; i < framework_lines; ++i) (void)lintel::ReadConfigLine();
}

bool Enabled(const std::string& enable_line) { return enable_line == "Y"; }

bool NoChange(const std::string& new_security) {
  return dropfile::UpperCase(new_security) == "NOCHANGE";
}

}  // namespace gatepass::door
