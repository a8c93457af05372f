// The pure rules of a download: the time estimate, the shell form of the
// driver command, the reading of the transfer log and the caller-list line.
#include <gtest/gtest.h>

#include "src/door/download.h"
#include "src/door/driver_command.h"
#include "src/door/records.h"
#include "src/door/transfer_log.h"

namespace gatepass::door {
namespace {

TEST(EstimateTest, MinutesNeeded) {
  struct Case {
    const char* speed;
    int64_t bytes;
    int64_t minutes;
  };
  const Case cases[] = {
      {"2400", 115200, 8},      {"LOCAL", 115200, 1}, {"local", 1920 * 60 * 2, 2},
      {"14400/ARQ", 216000, 2},  // 2.5 minutes: halves to even
      {"14400", 302400, 4},      // 3.5 minutes
      {"2400", 240 * 24, 0},     // 0.4 minutes
      {"5", 1000000, 0},         // below 10: 0 cps, no estimate
      {"", 1000000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesNeeded(c.bytes, CharactersPerSecond(c.speed)), c.minutes) << c.speed;
  }
}

TEST(DriverCommandTest, ValuesGoInAsConfiguredAndReachTheShellAsWords) {
  const Protocol* z = FindProtocol('Z');
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(FindProtocol('Q'), nullptr);
  EXPECT_EQ(DriverCommand(*z, "2F8", "3", "C:\\ADS\\BOARD.ZIP"),
            "dsz portx 2F8,3 ha bo sz C:\\ADS\\BOARD.ZIP");
  EXPECT_EQ(DriverCommand(*z, "2F8 ", "3", "x"), "dsz portx 2F8 ,3 ha bo sz x");

  EXPECT_EQ(ShellCommand("dsz portx 2F8,3 ha bo sz C:\\ADS\\BOARD.ZIP"),
            "dsz portx 2F8,3 ha bo sz 'C:\\ADS\\BOARD.ZIP'");
  EXPECT_EQ(ShellCommand("dsz portx 2F8 ,3 ha bo sz /srv/files.zip"),
            "dsz portx 2F8 ,3 ha bo sz /srv/files.zip");
  // Nothing in a configured value can start another command.
  EXPECT_EQ(ShellCommand("dsz sz a;rm$(x)'b"), "dsz sz 'a;rm$(x)'\\''b'");
}

TEST(TransferLogTest, FailureLines) {
  const std::string offer = "C:\\ADS\\BOARD.ZIP";
  struct Case {
    std::vector<std::string> lines;
    bool success;
  };
  const Case cases[] = {
      {{}, true},
      {{"z  46532 38400 bps 3324 cps   0 errors    66 1024 BOARD.ZIP -1"}, true},
      {{"b 1 2 bps", "S 1 2"}, true},
      {{"z ok", "E      0     0 bps"}, false},
      {{"l lost"}, false},
      {{"c:\\ads\\board.zip"}, false},
      {{"C:\\ADS\\BOARD.ZIP "}, true},  // not the path itself
      {{""}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogShowsSuccess(c.lines, offer), c.success)
        << (c.lines.empty() ? "(empty)" : c.lines.back());
  }
}

TEST(CallerListTest, ColumnsAndLongNames) {
  const platform::DateTime when{1994, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(CallerListLine("JOHN", when),
            "JOHN                              01-02-1994          03:04:05\r\n");
  const std::string name34(34, 'N');
  EXPECT_EQ(CallerListLine(name34, when), name34 + "01-02-1994          03:04:05\r\n");
  const std::string name35(35, 'N');
  EXPECT_EQ(CallerListLine(name35, when),
            name35 + "\r\n" + std::string(34, ' ') + "01-02-1994          03:04:05\r\n");
}

}  // namespace
}  // namespace gatepass::door
