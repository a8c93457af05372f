// Helpers shared by the drop-file reader tests: a fake platform, a fresh record
// and a fresh current directory per test, and our fixtures copied into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src/dropfile/door_state.h"
#include "tests/support/fakes.h"

namespace gatepass::dropfile::testing {

inline std::string ReaderFixture(const std::string& name) {
  std::ifstream in(std::string(GATEPASS_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines joined with CR LF, each with its line end.
inline std::string CrLfLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() {
    State() = DoorState{};
    ::unsetenv("PCBDAT");
  }
  ~ReaderTest() override {
    State() = DoorState{};
    ::unsetenv("PCBDAT");
  }

  // Copies a fixture into the test directory as `name` and returns its path.
  std::string Copy(const std::string& fixture, const std::string& name) {
    return dir_.Write(name, ReaderFixture(fixture)).string();
  }
  std::string Write(const std::string& name, std::string_view content) {
    return dir_.Write(name, content).string();
  }
  // The drop-file path as start-up leaves it: upper case, here a DOS-style
  // relative name that the resolver finds in the current directory.
  void UseDropFile(const std::string& path) { State().DropFilePath = path; }

  // The entries of the test directory, for checking that nothing was written.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  gatepass::testing::FakePlatform platform_;
  gatepass::testing::ScopedTempDir dir_;
};

}  // namespace gatepass::dropfile::testing
