// A door session on fakes: a remote caller on a fake line at 12:00, the door's
// configuration, a 109-line screen file and the offered file in a scratch
// directory that stands for drive C:.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/console/local_console.h"
#include "src/door/door_config.h"
#include "src/door/screen_file.h"
#include "src/door/upgrade_marker.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/exit_door.h"
#include "src/lintel/framework.h"
#include "src/platform/files.h"
#include "tests/support/fakes.h"

namespace gatepass::door {

inline std::string ScreenFileText() {
  std::string text;
  for (int i = 1; i <= 109; ++i) text += "screen line " + std::to_string(i) + "\r\n";
  return text;
}

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GATEPASS_DRIVE_C", dir.path().c_str(), 1);
    dropfile::State() = {};
    lintel::Framework() = {};
    Config() = {};
    ResetScreenFile();
    ResetMarkerState();
    lintel::SetAfterWriteBack(ReleaseMarkerAfterWriteBack);

    dropfile::DoorState& s = dropfile::State();
    s.UserName = "JOHN Q CALLER";
    s.UserFirstName = "JOHN";
    s.NodeNumber = 1;
    s.ConnectSpeed = "2400";
    s.LocalMode = 0;
    s.DisplayOn = dropfile::kTrue;
    s.AnsiDetected = dropfile::kTrue;
    s.UserAnsi = dropfile::kTrue;
    s.DropFileKind = dropfile::kKindChainTxt;  // nothing to write back at exit
    s.SecurityLevel = 100;
    s.BbsProgramName = "PCBoard";
    s.SysopFirstName = "Sam";
    s.SysopName = "Sam Sysop";
    s.CrLf = "\r\n";
    s.Esc = "\x1b";
    s.CursorRow = 1;
    s.CursorColumn = 1;
    SetMinutesLeft(60);

    DoorConfig& c = Config();
    c.PortIrq = "3";
    c.PortAddress = "2F8";
    c.OfferFile = "C:\\ADS\\BOARD.ZIP";
    c.NewSecurity = "20";
    c.ListShowEnabled = "Y";
    c.ListShowFile = "files.lst";
    c.ListSendEnabled = "Y";
    c.ListSendFile = "C:\\ADS\\FILES.ZIP";
    c.OverviewEnabled = "Y";
    c.OverviewFile = "overview.txt";
    c.RatesEnabled = "Y";
    c.RatesFile = "rates.txt";
    c.AllowedProfile1 = "NONE";
    c.AllowedProfile2 = "NONE";
    c.CallerBulletinFile = "gpasscal.bul";

    dir.Write("gatepas4.scr", ScreenFileText());
    LoadScreenFile();
    dir.Write("ads/board.zip", std::string(115200, 'x'));
    dir.Write("ads/files.zip", std::string(2000, 'f'));
  }

  void TearDown() override { unsetenv("GATEPASS_DRIVE_C"); }

  // The time model recomputes MinutesLeft at every status-line refresh.
  void SetMinutesLeft(int16_t minutes) {
    dropfile::DoorState& s = dropfile::State();
    s.TimeLeftAtEntry = minutes;
    s.DoorStartMinute = 12 * 60;
    s.TimeAdjustMinutes = 0;
    s.MinutesLeft = minutes;
  }

  // The fake driver: every run leaves `log` as the transfer log, where DSZLOG
  // tells it to, as the shipped adapter does.
  void DriverWrites(const std::string& log) {
    fake.commands.on_run = [log](const std::string&) {
      const char* path = std::getenv("DSZLOG");
      if (path == nullptr) {
        ADD_FAILURE() << "the driver was not told where to log";
        return 0;
      }
      if (!platform::WriteFileAtomic(path, log).ok()) ADD_FAILURE() << "log not written";
      return 0;
    };
  }

  void Keys(const std::string& keys) { fake.line.Feed(keys); }

  std::vector<std::string> ActivityLines() {
    platform::Result<std::vector<std::string>> lines = platform::ReadLines("activity.001");
    return lines.value;
  }

  bool Exists(const std::string& name) { return platform::FileExists(name).value != 0; }

  testing::FakePlatform fake;
  testing::ScopedTempDir dir;
};

}  // namespace gatepass::door
