#include "src/door/history_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/fakes.h"

namespace gatepass::door {
namespace {

// A week of calls on two nodes, in the order they ended, with a line of
// another program's and a line cut short among them.
const char* const kWeek[] = {
    R"({"v":1,"time":"1993-12-14T23:59:59","node":1,"caller":"TOO OLD","ended":"Q"})",
    R"({"v":1,"time":"1993-12-15T10:00:00","node":1,"caller":"ANN ABLE","dropfile":"DOOR.SYS",)"
    R"("level_before":10,"level_after":20,"offer":{"file":"A.ZIP","size":9,"outcome":"upgraded"},)"
    R"("transfers":[{"file":"A.ZIP","protocol":"Z","result":"ok","code":"z"}],"upgraded":true,)"
    R"("ended":"Q"})",
    "Dec 15 10:00:01 bbs gatepass[77]: call node=1",
    R"({"v":1,"time":"1993-12-17T08:30:00","node":2,"caller":"J\u00dcRGEN M\u00d6LLER",)"
    R"("level_before":10,"level_after":10,"offer":{"file":"A.ZIP","outcome":"failed"},)"
    R"("transfers":[{"file":"A.ZIP","protocol":"Y","result":"failed","code":"E"}],)"
    R"("ended":"G","exit_code":62})",
    R"({"v":1,"time":"1993-12-17T08:31:00","node":1,"caller":"BOB BAKER","level_before":50,)"
    R"("level_after":50,"ended":"timeout"})",
    R"({"v":1,"time":"1993-12-21T09:00:00","node":2,"caller":"CY CAL","level_before":10,)"
    R"("level_after":20,"offer":{"file":"A.ZIP","outcome":"upgraded"},"upgraded":true,)"
    R"("ended":"hangup"})",
    R"({"v":1,"time":"1993-12-21T11:00:00","node":1,"caller":"ANN ABLE","level_before":20,)"
    R"("level_after":20,"ended":"fatal","error":53,"error_at":441})",
    R"({"v":1,"time":"1993-12-21T11:)",
    R"({"v":1,"time":"1993-12-21T08:00:00","node":1,"caller":"DEE DAY","level_before":10,)"
    R"("level_after":10,"ended":"sysop-key","key":"F8"})",
};

HistoryReading ReadWeek() {
  HistoryReading reading;
  for (const char* line : kWeek) ReadHistoryLine(line, "1993-12-15", reading);
  return reading;
}

const platform::DateTime kToday{1993, 12, 21, 12, 0, 0, 0};

TEST(HistoryReport, AWeekOfCallsAsATableAndPerDay) {
  const HistoryReading reading = ReadWeek();
  EXPECT_EQ(reading.unreadable, 2);
  EXPECT_EQ(reading.calls, 6);  // the call of the 14th is before the week
  EXPECT_EQ(FirstDayOfWindow(kToday, 7), "1993-12-15");
  EXPECT_EQ(FirstDayOfWindow(platform::DateTime{1994, 3, 1}, 2), "1994-02-28");

  EXPECT_EQ(
      HistoryReport(reading, "calls.jsonl", kToday, 7, false),
      "Call history calls.jsonl: 6 calls in the last 7 days (1993-12-15 to 1993-12-21)\n"
      "\n"
      "TIME              NODE  CALLER                     LEVEL        OFFER     ENDED\n"
      "1993-12-15 10:00     1  ANN ABLE                   10->20       upgraded  Q\n"
      "1993-12-17 08:30     2  J?RGEN M?LLER              10->10       failed    G\n"
      "1993-12-17 08:31     1  BOB BAKER                  50->50       -         timeout\n"
      "1993-12-21 08:00     1  DEE DAY                    10->10       -         sysop F8\n"
      "1993-12-21 09:00     2  CY CAL                     10->20       upgraded  hangup\n"
      "1993-12-21 11:00     1  ANN ABLE                   20->20       -         error 53 at 441\n"
      "\n"
      "DAY         CALLS  DOWNLOADS  UPGRADES\n"
      "1993-12-15      1          1         1  #\n"
      "1993-12-16      0          0         0\n"
      "1993-12-17      2          0         0  ##\n"
      "1993-12-18      0          0         0\n"
      "1993-12-19      0          0         0\n"
      "1993-12-20      0          0         0\n"
      "1993-12-21      3          1         1  ###\n"
      "\n"
      "2 lines could not be read\n");
}

// Any program may write the file: what its fields hold reaches the sysop's
// terminal as visible escapes, C1 codes written in UTF-8 among them.
TEST(HistoryReport, ControlsInALineAreShownNotObeyed) {
  HistoryReading reading;
  ReadHistoryLine(
      R"({"v":1,"time":"1993-12-21T10:00:00","node":1,"caller":"\u001b]2;PWNED\u0007\r\nX",)"
      R"("level_before":"\u009b1m","level_after":"2","ended":"sysop-key",)"
      R"("key":"\u009d0;T\u0007\u001b[2J"})",
      "1993-12-15", reading);
  ReadHistoryLine(R"({"v":1,"time":"1993-12-21T10:01:00","node":1,"caller":"Y",)"
                  R"("ended":"\u001b[31mQ\u0085"})",
                  "1993-12-15", reading);
  ASSERT_EQ(reading.calls, 2);
  for (const bool utf8 : {true, false}) {
    const std::string report = HistoryReport(reading, "calls.jsonl", kToday, 7, utf8);
    for (size_t i = 0; i < report.size(); ++i) {
      const auto byte = static_cast<unsigned char>(report[i]);
      EXPECT_TRUE(byte >= 0x20 || byte == '\n') << i << "\n" << report;
      EXPECT_FALSE(byte == 0xC2 && i + 1 < report.size() &&
                   static_cast<unsigned char>(report[i + 1]) < 0xA0)
          << i << "\n"
          << report;
    }
    EXPECT_NE(report.find("\\x1b]2;PWNED\\x07\\x0d\\x0aX"), std::string::npos) << report;
    EXPECT_NE(report.find("sysop \\u009d0;T\\x07\\x1b[2J\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\\x1b[31mQ\\u0085\n"), std::string::npos) << report;
  }
}

TEST(HistoryReport, AUtf8TerminalGetsTheNamesArrowsAndBlocks) {
  const std::string report = HistoryReport(ReadWeek(), "calls.jsonl", kToday, 7, true);
  EXPECT_NE(report.find("J\u00dcRGEN M\u00d6LLER              10\u219210        failed"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("1993-12-21      3          1         1  \u2588\u2588\u2588\n"),
            std::string::npos)
      << report;
}

// More calls on a day than the bar has room for: the busiest day fills it,
// the others get their share in eighths of a block.
TEST(HistoryReport, BarsScaleToTheBusiestDay) {
  HistoryReading reading;
  auto call = [](const char* day) {
    CallRecord r;
    r.time = std::string(day) + "T10:00:00";
    r.ended = "Q";
    return r;
  };
  for (int i = 0; i < 60; ++i) TakeCall(call("1993-12-21"), reading);
  for (int i = 0; i < 15; ++i) TakeCall(call("1993-12-20"), reading);
  const std::string utf8 = HistoryReport(reading, "h", kToday, 2, true);
  std::string full;
  for (int i = 0; i < 30; ++i) full += "\u2588";
  std::string half;
  for (int i = 0; i < 7; ++i) half += "\u2588";
  half += "\u258C";  // 7.5 blocks: a quarter of 30
  EXPECT_NE(utf8.find("1993-12-21     60          0         0  " + full + "\n"), std::string::npos)
      << utf8;
  EXPECT_NE(utf8.find("1993-12-20     15          0         0  " + half + "\n"), std::string::npos)
      << utf8;
  EXPECT_NE(utf8.find("The last 20 calls:"), std::string::npos);
  const std::string ascii = HistoryReport(reading, "h", kToday, 2, false);
  EXPECT_NE(ascii.find("1993-12-20     15          0         0  " + std::string(8, '#') + "\n"),
            std::string::npos)
      << ascii;
}

// The table keeps only the newest calls while the file is read: by the time
// they ended, a node's line that came late (a slow disk) in its place, and
// calls of one second in the file's order.
TEST(HistoryReport, TheTableIsTheNewestCallsWhateverTheFilesOrder) {
  HistoryReading reading;
  auto call = [](int minute, const std::string& name) {
    CallRecord r;
    r.time =
        "1993-12-21T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00";
    r.caller = name;
    r.ended = "Q";
    return r;
  };
  for (int minute = 1; minute <= 30; ++minute)
    TakeCall(call(minute, "C" + std::to_string(minute)), reading);
  TakeCall(call(59, "LATE"), reading);
  TakeCall(call(0, "EARLY"), reading);  // older than all the table keeps
  TakeCall(call(30, "SAME SECOND"), reading);
  EXPECT_EQ(reading.calls, 33);
  ASSERT_EQ(reading.newest.size(), kHistoryTableRows);
  std::vector<std::string> shown;
  for (const HistoryReading::Kept& kept : reading.newest) shown.push_back(kept.call.caller);
  std::vector<std::string> expected;
  for (int minute = 13; minute <= 30; ++minute) expected.push_back("C" + std::to_string(minute));
  expected.push_back("SAME SECOND");
  expected.push_back("LATE");
  EXPECT_EQ(shown, expected);
  const std::string report = HistoryReport(reading, "h", kToday, 1, false);
  EXPECT_NE(report.find("33 calls in the last 1 day"), std::string::npos) << report;
  EXPECT_NE(report.find("1993-12-21     33          0         0"), std::string::npos) << report;
}

// The file is JSON lines, not a DOS text: a stray Ctrl-Z is one bad line, and
// the calls after it still count.
TEST(HistoryCommand, AControlZDoesNotEndTheFile) {
  testing::FakePlatform fakes;
  testing::ScopedTempDir dir;
  const std::string line =
      R"({"v":1,"time":"1993-12-21T10:00:00","node":1,"caller":"ANN","ended":"Q"})"
      "\n";
  dir.Write("calls.jsonl", line + "garbage \x1a here\n" + line + line);
  setenv("GATEPASS_HISTORY", (dir.path() / "calls.jsonl").c_str(), 1);
  ::testing::internal::CaptureStdout();
  const std::optional<int> status = RunHistoryCommand({"--history", "1"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("GATEPASS_HISTORY");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(": 3 calls in the last 1 day"), std::string::npos) << out;
  EXPECT_NE(out.find("\n1 line could not be read\n"), std::string::npos) << out;
}

TEST(HistoryReport, NoCallsStillShowsTheDays) {
  EXPECT_EQ(HistoryReport(HistoryReading{}, "h", kToday, 1, true),
            "Call history h: 0 calls in the last 1 day (1993-12-21 to 1993-12-21)\n"
            "\n"
            "DAY         CALLS  DOWNLOADS  UPGRADES\n"
            "1993-12-21      0          0         0\n");
}

}  // namespace
}  // namespace gatepass::door
