#include "src/door/config_check.h"

#include <gtest/gtest.h>

#include "src/platform/process.h"

namespace gatepass::door {
namespace {

using End = services::TrialOutcome::End;

TEST(ConfigCheck, TakesTheCommandLineAroundCheck) {
  EXPECT_EQ(CheckCommandLine({"--check", "gatepass.cfg", "LOCAL"}), "gatepass.cfg LOCAL");
  EXPECT_EQ(CheckCommandLine({"gatepass.cfg", "--check"}), "gatepass.cfg");
  EXPECT_EQ(CheckCommandLine({"--check"}), "");
  EXPECT_EQ(CheckCommandLine({"gatepass.cfg", "LOCAL"}), std::nullopt);
}

// The record as a reader left it, for the line decision.
dropfile::DoorState Remote(int16_t port) {
  dropfile::DoorState s;
  s.DropFileKind = dropfile::kKindDoorSys;
  s.ComPort = port;
  s.ConnectSpeed = "38400";
  return s;
}

TEST(ConfigCheck, FindsTheLineACallWouldOpenAndWhyNot) {
  platform::ScopedEnvironment telnet("GATEPASS_TELNET", "");
  dropfile::DoorState local = Remote(1);
  local.LocalMode = 1;
  dropfile::DoorState door32 = Remote(1);
  door32.DropFileKind = dropfile::kKindDoor32Sys;
  door32.Door32CommType = 2;
  door32.Door32Handle = 0;
  struct Case {
    const char* name;
    dropfile::DoorState state;
    std::string line_env;
    std::string line_has;
    std::string problem_has;  // empty: none
  };
  const Case cases[] = {
      {"local call", local, "", "local call", ""},
      {"local call made remote by GATEPASS_LINE", local, "/dev/null", "/dev/null", ""},
      {"a board that listens for its door", local, "connect:127.0.0.1:5000",
       "a connection the door makes to 127.0.0.1 port 5000 when the call starts", ""},
      {"port 0 with nothing to name the line", Remote(0), "", "port 0", "talk to no one"},
      {"port 0 with GATEPASS_LINE", Remote(0), "stdio", "standard input", ""},
      {"a device that is not there", Remote(2), "/dev/ttyGATEPASS-none", "ttyGATEPASS-none",
       "does not exist"},
      {"DOOR32.SYS without a handle", door32, "", "none usable", "hands over no line"},
      {"DOOR32.SYS without a handle, GATEPASS_LINE set", door32, "stdio", "standard input", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineFinding finding = FindCallerLine(c.state, c.line_env);
    EXPECT_NE(finding.line.find(c.line_has), std::string::npos) << finding.line;
    if (c.problem_has.empty()) {
      EXPECT_EQ(finding.problem, "");
    } else {
      EXPECT_NE(finding.problem.find(c.problem_has), std::string::npos) << finding.problem;
    }
  }
}

TEST(ConfigCheck, ShowsTheTelnetSettingAndAWrongOneIsTheLinesProblem) {
  struct Case {
    const char* value;
    std::string telnet_has;
    std::string problem;
  };
  const Case cases[] = {
      {"", "0: a clean byte stream", ""},
      {"1", "1: the door speaks telnet", ""},
      {"escape", "escape: 0xFF doubled, nothing negotiated", ""},
      {"yes", "yes: NOT A VALUE", "GATEPASS_TELNET=yes is not one of 0, 1, escape"},
  };
  for (const Case& c : cases) {
    platform::ScopedEnvironment telnet("GATEPASS_TELNET", c.value);
    const LineFinding finding = FindCallerLine(Remote(1), "stdio");
    EXPECT_EQ(finding.telnet.find(c.telnet_has), 0u) << c.value << ": " << finding.telnet;
    EXPECT_EQ(finding.problem, c.problem) << c.value;
  }
}

// Only a line a board relays gets the warning about re-encoding boards.
TEST(ConfigCheck, WarnsOfReEncodingBoardsOnlyForARelayedLine) {
  platform::ScopedEnvironment telnet("GATEPASS_TELNET", "escape");
  const auto joined = [](const LineFinding& finding) {
    std::string text;
    for (const std::string& note : finding.notes) text += note + " ";
    return text;
  };
  const std::string relayed = joined(FindCallerLine(Remote(1), "stdio"));
  for (const char* named :
       {"UTF-8", "Translate Character Set No", "2026-06-15", "term.forceOutputEncoding: cp437"}) {
    EXPECT_NE(relayed.find(named), std::string::npos) << named;
  }
  EXPECT_NE(joined(FindCallerLine(Remote(1), "/dev/pts/99")), "");
  EXPECT_EQ(joined(FindCallerLine(Remote(1), "/dev/ttyS0")), "");
  EXPECT_EQ(joined(FindCallerLine(Remote(1), "fd:0")), "");
}

TEST(ConfigCheck, NamesHowAReadingTrialFailed) {
  struct Case {
    End end;
    int code;
    std::string sent;
    std::string expected;  // empty: no problem
  };
  const Case cases[] = {
      {End::kReturned, 0, "=a line\n", ""},
      {End::kEnded, 0, "#53 50 /bbs/PCBOARD.SYS\n~Error reading System File!!\n",
       "the drop file: File not found (/bbs/PCBOARD.SYS), error 53 at location 50; the door "
       "shows \"Error reading System File!!\""},
      {End::kEnded, 0, "#62 412 \n", "the drop file: Input Past End, error 62 at location 412"},
      {End::kEnded, 0, "~Configuration error!\n~USERS.SYS, PCBOARD.SYS\n",
       "the drop file: the door ends, showing \"Configuration error! USERS.SYS, PCBOARD.SYS\""},
      {End::kEnded, 0, "", "the drop file: the door ends without a message"},
      {End::kSignal, 11, "", "the drop file: the door crashes (signal 11)"},
      {End::kTimedOut, 0, "",
       "the drop file: still not read after 3 seconds; a call would hang "
       "here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    services::TrialOutcome outcome;
    outcome.end = c.end;
    outcome.code = c.code;
    outcome.sent = c.sent;
    EXPECT_EQ(TrialProblem("the drop file", outcome, 3000), c.expected);
  }
}

}  // namespace
}  // namespace gatepass::door
