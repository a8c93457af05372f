#include "src/door/door_config.h"

#include <array>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "src/dropfile/text.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"

namespace gatepass::door {

namespace {

constexpr int16_t kLocConfigLine = 401;
constexpr int16_t kLocConfigOpen = 101;  // where a call's start-up opens it

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

DoorConfig& Config() {
  static DoorConfig config;
  return config;
}

void ReadDoorConfig() {
  DoorConfig& c = Config();
  std::array<std::string*, 15> fields = {
      &c.PortIrq,         &c.PortAddress,     &c.OfferFile,         &c.NewSecurity,
      &c.ListShowEnabled, &c.ListShowFile,    &c.ListSendEnabled,   &c.ListSendFile,
      &c.OverviewEnabled, &c.OverviewFile,    &c.RatesEnabled,      &c.RatesFile,
      &c.AllowedProfile1, &c.AllowedProfile2, &c.CallerBulletinFile};
  for (std::string* field : fields) {
    platform::Result<std::string> line = lintel::ReadConfigLine();
    display::Trap(line.error, kLocConfigLine);
    *field = line.value;
  }
  lintel::CloseConfigFile();
}

int FrameworkLineCount(const std::string& drop_file_line) {
  return EndsWith(dropfile::UpperCase(dropfile::Trim(drop_file_line)), "GTUSER.BBS") ? 6 : 4;
}

void OpenConfigForLocalRun() {
  std::string path = dropfile::Trim(lintel::Framework().ConfigFilePath);
  if (path.empty()) return;
  // A configuration file that cannot be read is reported as what it is (not
  // found, no permission), as a call reports it, not later as a file that
  // was never opened.
  display::Trap(lintel::OpenConfigFile(path).error, kLocConfigOpen);
  platform::Result<std::string> drop_file = lintel::ReadConfigLine();
  const int framework_lines = FrameworkLineCount(drop_file.ok() ? drop_file.value : "");
  std::vector<std::string> framework(1, drop_file.value);
  for (int i = 1; i < framework_lines; ++i) {
    // Lines past the end are left for ReadDoorConfig to report.
    framework.push_back(lintel::ReadConfigLine().value);
  }
  // The local set-up names no sysop; the title and the refusal screen show the
  // one the file names.
  dropfile::DoorState& s = dropfile::State();
  if (s.SysopFirstName.empty() && s.SysopLastName.empty()) {
    s.SysopFirstName = dropfile::Trim(framework[2]);
    s.SysopLastName = dropfile::Trim(framework[3]);
    s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  }
}

bool Enabled(const std::string& enable_line) { return enable_line == "Y"; }

bool NoChange(const std::string& new_security) {
  return dropfile::UpperCase(new_security) == "NOCHANGE";
}

}  // namespace gatepass::door
