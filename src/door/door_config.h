// The door's own fifteen configuration lines, read after the framework's lines.
#pragma once

#include <string>

namespace gatepass::door {

struct DoorConfig {
  std::string PortIrq;
  std::string PortAddress;
  std::string OfferFile;
  std::string NewSecurity;
  std::string ListShowEnabled;
  std::string ListShowFile;
  std::string ListSendEnabled;
  std::string ListSendFile;
  std::string OverviewEnabled;
  std::string OverviewFile;
  std::string RatesEnabled;
  std::string RatesFile;
  std::string AllowedProfile1;
  std::string AllowedProfile2;
  std::string CallerBulletinFile;
};

// The configuration of this run. Tests reset it with `Config() = DoorConfig{}`.
DoorConfig& Config();

// Reads the fifteen lines from the open configuration file, each taken whole,
// and closes it. Fewer lines, or no open file, end the program through the
// fatal-error report.
void ReadDoorConfig();

// The framework's lines before the door's own: four, or six when the first
// line, `drop_file_line`, names GTUSER.BBS.
int FrameworkLineCount(const std::string& drop_file_line);

// A local run opens no configuration file at start-up; this opens the one the
// command line names and skips its framework lines, so ReadDoorConfig finds
// the door's lines, and takes the sysop's name from lines 3 and 4. A file
// that cannot be read is reported as a call's start-up reports it (at 101).
void OpenConfigForLocalRun();

// An option is switched on only by exactly "Y": "y" or "Y " leave it off.
bool Enabled(const std::string& enable_line);

// NOCHANGE in any case of letters, no trimming.
bool NoChange(const std::string& new_security);

}  // namespace gatepass::door
