// Helpers shared by the write-back tests: fixtures, a fresh record and a run
// that must end the program.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/dropfile/door_state.h"
#include "tests/support/fakes.h"

namespace gatepass::dropfile::write_test {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(GATEPASS_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first `count` CR LF lines of `text`, each with its line end.
inline std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  return text.substr(0, end);
}

// Line `n` (1-based) of a CR LF text, without its line end.
inline std::string LineOf(const std::string& text, int n) {
  size_t begin = 0;
  for (int i = 1; i < n; ++i) {
    begin = text.find("\r\n", begin);
    if (begin == std::string::npos) return "<missing>";
    begin += 2;
  }
  size_t end = text.find("\r\n", begin);
  return end == std::string::npos ? "<missing>" : text.substr(begin, end - begin);
}

// The run ended through the fatal-error report with this error number and
// location: the line of LINTEL.ERR up to its date says so.
inline void ExpectFailureLogged(const gatepass::testing::ScopedTempDir& dir, int16_t error,
                                int16_t location) {
  std::string line = display::ErrorLogLine(error, location, 1, 1, 1990, 0, 0, 0);
  line = line.substr(0, line.find(" ON "));
  EXPECT_NE(dir.Read("LINTEL.ERR").find(line), std::string::npos)
      << "expected \"" << line << "\" in LINTEL.ERR: " << dir.Read("LINTEL.ERR");
}

// A fake platform, a fresh record and a fresh current directory per test.
class WriteBackTest : public ::testing::Test {
 protected:
  WriteBackTest() { State() = DoorState{}; }
  ~WriteBackTest() override { State() = DoorState{}; }

  gatepass::testing::FakePlatform platform_;
  gatepass::testing::ScopedTempDir dir_;
};

}  // namespace gatepass::dropfile::write_test
