/*
 * Builds small directory trees and checks the probes' answers against them. FindOnPath must give
 * the full path of a runnable file or an empty string, while LineDeviceProblem gives an empty
 * string for a usable device and a reason in words otherwise.
 */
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
  // The directory without "dsz" comes first, so finding it takes a search past the first entry.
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
  // An existing, writable path still fails when it is a file.
  EXPECT_FALSE(DirectoryWritable(file));
}

}  // namespace
}  // namespace gatepass::platform
