#include "src/platform/setup_probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/process.h"
#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

TEST(SetupProbes, FindsOnlyExecutableFilesOnPath) {
  testing::ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "bin");
  std::filesystem::create_directory(dir.path() / "other");
  const std::string runs = dir.Write("bin/dsz", "#!/bin/sh\n").string();
  ::chmod(runs.c_str(), 0755);
  dir.Write("other/sz", "not executable");
  std::filesystem::create_directory(dir.path() / "other" / "rz");  // a directory of that name
  ScopedEnvironment path("PATH",
                         (dir.path() / "other").string() + ":" + (dir.path() / "bin").string());
  EXPECT_EQ(FindOnPath("dsz"), runs);
  EXPECT_EQ(FindOnPath("sz"), "");
  EXPECT_EQ(FindOnPath("rz"), "");
  EXPECT_EQ(FindOnPath(""), "");
}

TEST(SetupProbes, TellsWhyALineDeviceCannotBeUsed) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Write("ttyFAKE", "").string();
  EXPECT_EQ(LineDeviceProblem("/dev/null"), "");
  EXPECT_NE(LineDeviceProblem(file).find("not a character device"), std::string::npos);
  EXPECT_NE(LineDeviceProblem(file + "-gone").find("does not exist"), std::string::npos);
  EXPECT_TRUE(DirectoryWritable(dir.path().string()));
  EXPECT_FALSE(DirectoryWritable(file));
}

TEST(SetupProbes, NamesTheLineASettingOrPortWouldOpen) {
  struct Case {
    std::string setting;
    int16_t port;
    std::string line_has;
    std::string problem_has;  // empty: no problem
  };
  const Case cases[] = {
      {"stdio", 2, "standard input and output", ""},
      {"/dev/null", 2, "/dev/null (GATEPASS_LINE)", ""},
      {"/dev/ttyGATEPASS-none", 2, "/dev/ttyGATEPASS-none", "does not exist"},
      {"fd:x1", 2, "fd:x1", "names no descriptor"},
      {"fd:987", 2, "descriptor 987", "is not open"},
      {"", 2, "/dev/ttyS1 (COM2)", ""},
      {"", 0x3F8, "/dev/ttyS0", ""},
      {"", 99, "port 99 has no device", "none of COM1..COM15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " port " + std::to_string(c.port));
    const LineProbe probe = ProbeCallerLine(c.setting, c.port);
    EXPECT_NE(probe.line.find(c.line_has), std::string::npos) << probe.line;
    if (c.setting.empty() && c.port != 99) {
      continue;  // whether /dev/ttyS0 and ttyS1 exist depends on the machine
    }
    if (c.problem_has.empty()) {
      EXPECT_EQ(probe.problem, "");
    } else {
      EXPECT_NE(probe.problem.find(c.problem_has), std::string::npos) << probe.problem;
    }
  }
}

}  // namespace
}  // namespace gatepass::platform
