// The example board upgrades: whichever of its level-carrying drop files the
// example configuration is pointed at, the caller in it is below the
// configured new security, so a successful download raises them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/dropfile/text.h"
#include "src/platform/files.h"
#include "tests/support/fakes.h"

namespace gatepass::door {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(GATEPASS_SOURCE_DIR) / "examples";

TEST(ExampleBoardTest, EveryExampleCallerIsBelowTheConfiguredSecurity) {
  testing::FakePlatform fake;
  testing::ScopedTempDir dir;
  // The board's files in C:\BBS, as the example configuration and the
  // example PCBOARD.DAT name them.
  std::filesystem::copy(kExamples / "dropfiles", dir.path() / "BBS",
                        std::filesystem::copy_options::recursive);
  setenv("GATEPASS_DRIVE_C", dir.path().c_str(), 1);
  platform::Result<std::vector<std::string>> config =
      platform::ReadLines((kExamples / "gatepass.cfg").string());
  ASSERT_TRUE(config.ok());
  ASSERT_GE(config.value.size(), 19u);
  // The four framework lines, then the door's: the fourth is the new security.
  const int32_t configured = dropfile::TextToInt32(config.value[7]);
  ASSERT_GT(configured, 0) << config.value[7];

  // GTUSER.BBS needs two configuration lines of its own and USERINFO.DAT a
  // profile name; the example configuration is written for the others.
  for (const char* name : {"PCBOARD.SYS", "USERS.SYS", "DOOR.SYS", "CALLINFO.BBS", "CHAIN.TXT",
                           "DORINFO1.DEF", "SFDOORS.DAT", "TRIBBS.SYS"}) {
    SCOPED_TRACE(name);
    dropfile::State() = {};
    dropfile::State().DropFilePath = std::string("C:\\BBS\\") + name;
    dropfile::ReadDropFile(nullptr);
    EXPECT_NE(dropfile::State().DropFileKind, dropfile::kKindNone);
    EXPECT_GT(dropfile::State().SecurityLevel, 0);
    EXPECT_LT(dropfile::State().SecurityLevel, configured);
  }
  dropfile::State() = {};
  unsetenv("GATEPASS_DRIVE_C");
}

}  // namespace
}  // namespace gatepass::door
