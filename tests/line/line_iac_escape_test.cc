// GATEPASS_TELNET=escape through the system line on a socket pair: the door's
// 0xFF bytes are doubled on the wire and nothing else changes either way;
// GATEPASS_TELNET=0 sends the same text untouched.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "src/line/line.h"
#include "src/line/line_settings.h"
#include "src/platform/process.h"
#include "tests/line/read_until_quiet.h"

namespace gatepass::line {
namespace {

using namespace std::string_literals;

TEST(TelnetSetting, ReadsEachValueAndNamesTheAllowedOnesForAWrongOne) {
  struct Case {
    const char* value;
    TelnetMode mode;
    const char* problem;
  };
  const Case cases[] = {
      {"", TelnetMode::kOff, ""},
      {"0", TelnetMode::kOff, ""},
      {"1", TelnetMode::kTelnet, ""},
      {"escape", TelnetMode::kEscape, ""},
      {"Escape", TelnetMode::kEscape, ""},
      {"yes", TelnetMode::kOff, "GATEPASS_TELNET=yes is not one of 0, 1, escape"},
      {"escaped", TelnetMode::kOff, "GATEPASS_TELNET=escaped is not one of 0, 1, escape"},
  };
  for (const Case& c : cases) {
    platform::ScopedEnvironment telnet("GATEPASS_TELNET", c.value);
    platform::ScopedEnvironment charset("GATEPASS_CHARSET", "");
    const LineSettings settings = ReadLineSettings();
    EXPECT_EQ(settings.telnet, c.mode) << c.value;
    EXPECT_EQ(settings.problem, c.problem) << c.value;
  }
}

TEST(IacEscapeLine, DoublesEveryFFItSendsNegotiatesNothingAndTakesInputAsItComes) {
  // Runs of 0xFF at the start, inside and at the end, CR NUL and CR LF
  // (which telnet's own rules would change) and a text with no 0xFF at all.
  const std::string screen =
      "\xFF\xFF"
      "a\r\0b\r\nc\xFF"
      "d\xFF\xFF\xFF"s;
  struct Case {
    const char* mode;
    std::string wire;
  };
  const Case cases[] = {
      {"escape",
       "\xFF\xFF\xFF\xFF"
       "a\r\0b\r\nc\xFF\xFF"
       "d\xFF\xFF\xFF\xFF\xFF\xFF"
       "plain"s},
      {"0", screen + "plain"},
  };
  for (const Case& c : cases) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    platform::ScopedEnvironment telnet("GATEPASS_TELNET", c.mode);
    platform::ScopedEnvironment charset("GATEPASS_CHARSET", "");
    platform::ScopedEnvironment where("GATEPASS_LINE", "fd:" + std::to_string(sv[0]));
    std::unique_ptr<Line> line = MakeSystemLine();
    int16_t irq = 0;
    ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0) << c.mode;
    line->Flush();
    EXPECT_EQ(ReadUntilQuiet(sv[1], 50), "") << c.mode << ": something was sent at the open";

    line->SendText(screen);
    line->SendText("plain");
    line->Flush();
    EXPECT_EQ(ReadUntilQuiet(sv[1], 100), c.wire) << c.mode;

    // What the board passes on from the caller, telnet commands and CR NUL
    // included, reaches the door byte for byte.
    const std::string typed =
        "\xFF\xFD\x01"
        "x\r\0y\xFF\xFF"s;
    ASSERT_EQ(write(sv[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string keys;
    for (int tries = 0; tries < 100 && keys.size() < typed.size(); ++tries) {
      pollfd polled{sv[0], POLLIN, 0};
      poll(&polled, 1, 10);
      while (line->CharsWaiting() != 0) keys.push_back(static_cast<char>(line->ReadByte()));
    }
    EXPECT_EQ(keys, typed) << c.mode;
    line->Close();
    close(sv[0]);
    close(sv[1]);
  }
}

}  // namespace
}  // namespace gatepass::line
