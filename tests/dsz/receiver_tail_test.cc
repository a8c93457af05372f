// What the drain makes of a receiver's last bytes: the short quiet only once
// the session is over and everything that came is finished frames.
#include "tools/dsz/receiver_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace gatepass::dsz {
namespace {

using namespace std::string_literals;

constexpr DrainTimes kTimes{5, 500, 3000};

// Headers as lrzsz's rz sends them: ZFIN, and ZRINIT with its trailing XON.
const std::string kZfin = "**\030B0800000000022d\r\212";
const std::string kZrinit = "**\030B0100000023be50\r\212\021";
const std::string kCancel = std::string(10, '\030') + std::string(10, '\b');

TEST(ReceiverTail, ShortQuietOnlyAfterAnEndedSessionAndWholeFrames) {
  struct Case {
    const char* what;
    bool session_over;
    std::string bytes;
    int quiet_ms;
  };
  const Case cases[] = {
      {"nothing came", true, "", 5},
      {"a repeated ZFIN", true, kZfin + kZfin, 5},
      {"ZRINIT and XON", true, kZrinit, 5},
      {"upper-case hex, plain LF", true, "**\030B0800000000022D\r\n", 5},
      {"XMODEM and YMODEM answers", true, "\006\025CG\023\021", 5},
      {"half a header", true, kZfin.substr(0, 9), 500},
      {"a header without its LF", true, kZfin.substr(0, kZfin.size() - 1), 500},
      {"a header with a wrong digit", true, "**\030B08000000x0022d\r\212", 500},
      {"a binary header", true, "*\030A\010\0\0\0\0"s, 500},
      {"keys", true, "dir\r", 500},
      {"keys, then a whole frame", true, "x" + kZfin, 500},
      {"a failed session, nothing came", false, "", 500},
      {"a failed session, a ZFIN", false, kZfin, 500},
      {"a failed session, one CAN", false, "\030", 500},
      {"a failed session, then a cancel", false, kCancel, 5},
      {"a cancel, then half a header", false, kCancel + "**\030", 500},
  };
  for (const Case& c : cases) {
    ReceiverTail whole(c.session_over, kTimes);
    whole.Take(c.bytes);
    EXPECT_EQ(whole.QuietMs(), c.quiet_ms) << c.what;
    // However the line cuts the bytes up.
    ReceiverTail bytewise(c.session_over, kTimes);
    for (char b : c.bytes) bytewise.Take(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.QuietMs(), c.quiet_ms) << c.what << ", a byte at a time";
  }
}

}  // namespace
}  // namespace gatepass::dsz
