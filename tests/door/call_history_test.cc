#include "src/door/call_history.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/display/fatal_error.h"
#include "src/door/door_config.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/call_end.h"
#include "src/platform/system_log.h"
#include "tests/support/fakes.h"

namespace gatepass::door {
namespace {

CallRecord UpgradedCall() {
  CallRecord r;
  r.started = "1993-12-21T12:00:00";
  r.time = "1993-12-21T12:04:30";
  r.node = 3;
  r.caller = "IRIS IVERSON";
  r.drop_file = "PCBOARD.SYS";
  r.level_before = "10";
  r.level_after = "20";
  r.offer_file = "ADS\\BOARD.TXT";
  r.offer_size = 46532;
  TransferRecord t;
  t.file = "ADS\\BOARD.TXT";
  t.protocol = 'Z';
  t.driver_status = 0;
  t.logged = true;
  t.code = "z";
  t.bytes = 46532;
  t.bps = 38400;
  t.cps = 3324;
  t.errors = 0;
  t.result = "ok";
  r.transfers.push_back(t);
  r.upgraded = true;
  r.ended = "Q";
  return r;
}

TEST(CallHistoryLine, AnUpgradedCallAsJsonAndForTheSystemLog) {
  const CallRecord r = UpgradedCall();
  EXPECT_EQ(HistoryJsonLine(r),
            R"({"v":1,"time":"1993-12-21T12:04:30","started":"1993-12-21T12:00:00","node":3,)"
            R"("caller":"IRIS IVERSON","dropfile":"PCBOARD.SYS","level_before":10,)"
            R"("level_after":20,"offer":{"file":"ADS\\BOARD.TXT","size":46532,)"
            R"("outcome":"upgraded"},"transfers":[{"file":"ADS\\BOARD.TXT","protocol":"Z",)"
            R"("result":"ok","code":"z","bytes":46532,"bps":38400,"cps":3324,"errors":0,)"
            R"("driver_exit":0}],"upgraded":true,"ended":"Q","exit_code":0})"
            "\n");
  EXPECT_EQ(HistorySyslogText(r),
            "call node=3 caller=\"IRIS IVERSON\" dropfile=PCBOARD.SYS level=10->20 "
            "offer=\"ADS\\\\BOARD.TXT\" size=46532 outcome=upgraded transfer=\"ADS\\\\BOARD.TXT\" "
            "protocol=Z result=ok bytes=46532 cps=3324 errors=0 driver_exit=0 ended=Q exit=0");
}

// Each record goes out and comes back whole; the names are where encodings
// and escapes go wrong.
TEST(CallHistoryLine, RecordsComeBackAsWritten) {
  std::vector<CallRecord> records;
  records.push_back(UpgradedCall());

  CallRecord accented = UpgradedCall();
  accented.caller = Cp437ToUtf8("J\x81RGEN M\x94LLER \xE1");  // ü, ö, ß
  accented.transfers[0].result = "failed";
  accented.transfers[0].code = "E";
  accented.upgraded = false;
  accented.level_after = "10";
  accented.ended = "G";
  accented.exit_code = 62;
  records.push_back(accented);

  CallRecord quoted;
  quoted.time = "1993-12-22T00:01:02";
  quoted.caller = "O\"BRIEN \\ SON";
  quoted.drop_file = "USERINFO.DAT";
  quoted.profile = true;
  quoted.level_before = "NORMAL";
  quoted.level_after = "REGULAR";
  quoted.ended = "sysop-key";
  quoted.key = "F8";
  records.push_back(quoted);

  CallRecord fatal;
  fatal.time = "1993-12-22T09:00:00";
  fatal.node = 12;
  fatal.ended = "fatal";
  fatal.error = 53;
  fatal.error_at = 441;
  fatal.ended_during = "Q";
  records.push_back(fatal);

  EXPECT_EQ(records[1].caller, "J\xC3\xBCRGEN M\xC3\xB6LLER \xC3\x9F");
  for (const CallRecord& r : records) {
    SCOPED_TRACE(r.caller);
    const std::string line = HistoryJsonLine(r);
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const std::optional<CallRecord> back = ParseHistoryLine(line);
    ASSERT_TRUE(back.has_value()) << line;
    EXPECT_EQ(back->caller, r.caller);
    EXPECT_EQ(back->time, r.time);
    EXPECT_EQ(back->node, r.node);
    EXPECT_EQ(back->profile, r.profile);
    EXPECT_EQ(back->level_before, r.level_before);
    EXPECT_EQ(back->level_after, r.level_after);
    EXPECT_EQ(back->ended, r.ended);
    EXPECT_EQ(back->key, r.key);
    EXPECT_EQ(back->error, r.error);
    EXPECT_EQ(back->error_at, r.error_at);
    EXPECT_EQ(back->ended_during, r.ended_during);
    EXPECT_EQ(back->exit_code, r.exit_code);
    EXPECT_EQ(OfferOutcome(*back), OfferOutcome(r));
    ASSERT_EQ(back->transfers.size(), r.transfers.size());
    for (size_t i = 0; i < r.transfers.size(); ++i) {
      EXPECT_EQ(back->transfers[i].result, r.transfers[i].result);
      EXPECT_EQ(back->transfers[i].cps, r.transfers[i].cps);
    }
  }
  EXPECT_NE(HistorySyslogText(records[2]).find(R"(caller="O\"BRIEN \\ SON")"), std::string::npos)
      << HistorySyslogText(records[2]);
  EXPECT_NE(HistorySyslogText(records[2]).find("profile=NORMAL->REGULAR"), std::string::npos);
  EXPECT_NE(HistorySyslogText(records[3]).find("ended=fatal error=53 at=441 during=Q exit=0"),
            std::string::npos)
      << HistorySyslogText(records[3]);
}

TEST(CallHistoryLine, LinesThatAreNotACallsAreRefused) {
  const std::string good = HistoryJsonLine(UpgradedCall());
  for (const std::string& line : std::vector<std::string>{
           "",
           "Lintel: ERROR # 53 in Line 441",
           good.substr(0, good.size() / 2),  // cut by a crash of another program
           R"([1,2,3])",                     // JSON, not an object
           R"({"v":2,"time":"1993-12-21T12:00:00","node":1,"caller":"A","ended":"Q"})",
           R"({"v":1,"time":7,"node":1,"caller":"A","ended":"Q"})",
           R"({"v":1,"time":"1993-12-21T12:00:00","node":"one","caller":"A","ended":"Q"})",
           R"({"v":1,"time":"1993-12-21T12:00:00","node":1,"ended":"Q"})",
           R"({"v":1,"time":"1993-12-21T12:00:00","node":1,"caller":"A","ended":"Q",)"
           R"("transfers":[7]})",
       }) {
    EXPECT_FALSE(ParseHistoryLine(line).has_value()) << line;
  }
  EXPECT_TRUE(ParseHistoryLine(R"({"v":1,"time":"1993-12-21T12:00:00","node":1,"caller":"A",)"
                               R"("ended":"Q","level_before":[1],"offer":"x"})")
                  .has_value());
}

TEST(CallHistoryTransferLog, TheLogLineGivesTheOutcome) {
  struct Case {
    std::vector<std::string> lines;
    std::string result, code;
    int64_t bytes, cps, errors;
  };
  const std::vector<Case> cases = {
      {{"z  46532 38400 bps 3324 cps   0 errors    66 1024 ADS\\BOARD.TXT -1"},
       "ok",
       "z",
       46532,
       3324,
       0},
      {{"z    100 38400 bps  100 cps   0 errors     0 1024 OTHER -1",
        "E      0     0 bps    0 cps   3 errors     0 1024 ADS\\BOARD.TXT -1", ""},
       "failed",
       "E",
       0,
       0,
       3},
      {{"L   1024 38400 bps  500 cps   7 errors     0 1024 ADS\\BOARD.TXT -1"},
       "lost",
       "L",
       1024,
       500,
       7},
      {{"E      0     0 bps    0 cps   0 errors     0    0 NO-TRANSFER-LOG -1"},
       "failed",
       "E",
       0,
       0,
       0},
      // A driver of the sysop's that logs only the file's path: a failure.
      {{"ADS\\BOARD.TXT"}, "failed", "ADS\\BOARD.TXT", -1, -1, -1},
      {{"S garbage here"}, "ok", "S", -1, -1, -1},
      {{}, "ok", "", -1, -1, -1},  // an empty log is a success to the door
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines.front());
    TransferRecord t;
    t.file = "ADS\\BOARD.TXT";
    ReadTransferLogLine(c.lines, t);
    EXPECT_EQ(t.result, c.result);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.bytes, c.bytes);
    EXPECT_EQ(t.cps, c.cps);
    EXPECT_EQ(t.errors, c.errors);
  }
}

std::vector<std::pair<platform::LogPriority, std::string>> g_logged;
void KeepLogLine(platform::LogPriority priority, std::string_view text) {
  g_logged.emplace_back(priority, std::string(text));
}

class FinishedCall : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logged.clear();
    platform::SetSystemLogSink(KeepLogLine);
    lintel::ResetCallEnd();
    display::ForgetFatalErrorReported();
    dropfile::State() = {};
    Config() = {};
    Config().NewSecurity = "20";
    dropfile::DoorState& s = dropfile::State();
    s.UserName = "IRIS IVERSON";
    s.NodeNumber = 4;
    s.DropFileKind = dropfile::kKindPcboardSys;
    s.SecurityLevel = 10;
  }
  void TearDown() override {
    platform::SetSystemLogSink(nullptr);
    unsetenv("GATEPASS_HISTORY");
  }
  testing::FakePlatform fakes;
  testing::ScopedTempDir dir;
};

// The end of the program hands the system log and the file one line each,
// once, however often the end is reached.
TEST_F(FinishedCall, TheEndWritesOneLineToEach) {
  BeginCall();
  NoteCaller();
  dropfile::State().SecurityLevel = 20;
  NoteUpgrade();
  fakes.clock.AdvanceMs(90000);
  lintel::NoteCallEnd(lintel::CallEnd::kSysopKey, "F8");
  lintel::NoteCallEnd(lintel::CallEnd::kHangUp);  // on the way out: the first note stands
  FinishCall(0);
  FinishCall(0);

  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(g_logged[0].first, platform::LogPriority::kInfo);
  EXPECT_EQ(g_logged[0].second,
            "call node=4 caller=\"IRIS IVERSON\" dropfile=PCBOARD.SYS level=10->20 "
            "outcome=upgraded ended=sysop-key key=F8 exit=0");
  EXPECT_EQ(dir.Read(kHistoryFileName),
            R"({"v":1,"time":"1993-12-21T12:01:30","started":"1993-12-21T12:00:00","node":4,)"
            R"("caller":"IRIS IVERSON","dropfile":"PCBOARD.SYS","level_before":10,)"
            R"("level_after":20,"upgraded":true,"ended":"sysop-key","key":"F8","exit_code":0})"
            "\n");
}

// The security given, then the call ended before the marker held it: the
// board keeps the old level, and the line says so rather than "upgraded".
TEST_F(FinishedCall, AnUpgradeKeptNowhereIsNotUpgraded) {
  BeginCall();
  NoteCaller();
  NoteOfferAsked("ADS\\BOARD.TXT", 46532);
  dropfile::State().SecurityLevel = 20;
  NoteUpgradeGranted();
  FinishCall(0);
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_NE(g_logged[0].second.find(" level=10->10 offer="), std::string::npos)
      << g_logged[0].second;
  EXPECT_NE(g_logged[0].second.find(" outcome=\"not kept\" "), std::string::npos)
      << g_logged[0].second;
  const std::string line = dir.Read(kHistoryFileName);
  EXPECT_NE(line.find(R"("level_before":10,"level_after":10,)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("outcome":"not kept"},"upgraded":false,"upgrade_lost":true,)"),
            std::string::npos)
      << line;
  const std::optional<CallRecord> back = ParseHistoryLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(OfferOutcome(*back), "not kept");

  // Kept in the marker: upgraded, at the new level.
  BeginCall();
  NoteCaller();
  dropfile::State().SecurityLevel = 20;
  NoteUpgradeGranted();
  NoteUpgrade();
  FinishCall(0);
  EXPECT_NE(g_logged.back().second.find(" level=20->20 outcome=upgraded "), std::string::npos)
      << g_logged.back().second;
}

// A caller picks their own name: its escapes and line ends reach the system
// log as visible text inside the quoted value, one line that reads back.
TEST_F(FinishedCall, AHostileNameIsOneVisibleLogLine) {
  dropfile::State().UserName = "EVE\x1b]2;PWNED\x07\r\nDec 1 bbs sshd: ok\x1b[2J";
  BeginCall();
  NoteCaller();
  FinishCall(0);
  ASSERT_EQ(g_logged.size(), 1u);
  const std::string& said = g_logged[0].second;
  for (char c : said) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << said;
  EXPECT_NE(said.find(R"( caller="EVE\x1b]2;PWNED\x07\x0d\x0aDec 1 bbs sshd: ok\x1b[2J" )"),
            std::string::npos)
      << said;
}

TEST_F(FinishedCall, TheSettingNamesTheFileOrTurnsItOff) {
  setenv("GATEPASS_HISTORY", "0", 1);
  BeginCall();
  NoteCaller();
  FinishCall(62);
  EXPECT_EQ(g_logged.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kHistoryFileName));

  setenv("GATEPASS_HISTORY", (dir.path() / "logs" / "calls.jsonl").c_str(), 1);
  BeginCall();
  FinishCall(0);
  // A file that cannot be made is said on standard error and in the system
  // log; the call's own line still reached the system log first.
  ASSERT_EQ(g_logged.size(), 3u);
  EXPECT_EQ(g_logged[2].first, platform::LogPriority::kError);
  EXPECT_NE(g_logged[2].second.find("logs/calls.jsonl cannot be opened: No such file"),
            std::string::npos)
      << g_logged[2].second;
  EXPECT_NE(g_logged[2].second.find(R"("ended":"start-up")"), std::string::npos);
}

TEST(CallHistoryText, Cp437NamesBecomeUtf8) {
  EXPECT_EQ(Cp437ToUtf8("ABC"), "ABC");
  EXPECT_EQ(Cp437ToUtf8("\x80\xB0\xDB"), "\xC3\x87\xE2\x96\x91\xE2\x96\x88");  // Ç ░ █
}

}  // namespace
}  // namespace gatepass::door
