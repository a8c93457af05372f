// The drain after a transfer on a pseudo-terminal: the test plays the
// caller's receiver on the master side; the drain reads the slave, as the
// transfer driver reads the caller's line. Whatever the drain leaves is what
// the door would take for keys.
#include "tools/dsz/transfer_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/clock.h"

namespace gatepass::dsz {
namespace {

constexpr DrainTimes kTimes{5, 500, 3000};

const std::string kZfin = "**\030B0800000000022d\r\212";
const std::string kZrinit = "**\030B0100000023be50\r\212\021";
const std::string kCancel = std::string(10, '\030') + std::string(10, '\b');

class DrainInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the door reads after the drain: a key the caller types now, and
  // whatever the drain left before it.
  std::string WhatTheDoorReads() {
    Send("K");
    std::string got;
    pollfd polled{slave, POLLIN, 0};
    while (poll(&polled, 1, 100) > 0) {
      char buffer[256];
      const ssize_t n = read(slave, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  int master = -1;
  int slave = -1;
};

// Pieces of what the receiver sends, each after a pause.
struct Piece {
  int pause_ms;
  std::string bytes;
};

TEST_F(DrainInputTest, LateFramesAndTheirPiecesNeverReachTheDoor) {
  struct Case {
    const char* what;
    bool session_over;
    std::vector<Piece> pieces;
  };
  // Every pause is far longer than the short quiet: a drain that ended on it
  // would leave the rest for the door.
  const Case cases[] = {
      {"a ZFIN cut in two", true, {{0, kZfin.substr(0, 9)}, {150, kZfin.substr(9)}}},
      {"a ZFIN cut before its LF",
       true,
       {{0, kZfin.substr(0, kZfin.size() - 1)}, {150, kZfin.substr(kZfin.size() - 1)}}},
      {"keys, then more", true, {{0, "dir"}, {150, "\r"}}},
      {"a failed session, its cancel late", false, {{150, kCancel}}},
      {"a failed session, one CAN, then the rest", false, {{0, "\030"}, {150, kCancel.substr(1)}}},
  };
  for (const Case& c : cases) {
    // What comes without a pause is on the line before the drain begins: a
    // thread that starts late on a busy machine must not make it come after.
    size_t first_late = 0;
    while (first_late < c.pieces.size() && c.pieces[first_late].pause_ms == 0) {
      Send(c.pieces[first_late++].bytes);
    }
    std::thread receiver([&] {
      for (size_t i = first_late; i < c.pieces.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pieces[i].pause_ms));
        Send(c.pieces[i].bytes);
      }
    });
    DrainInput(slave, c.session_over, kTimes);
    receiver.join();
    EXPECT_EQ(WhatTheDoorReads(), "K") << c.what;
  }
}

TEST_F(DrainInputTest, TheLineComesBackPromptlyOnceTheSessionIsOver) {
  struct Case {
    const char* what;
    bool session_over;
    std::string already_sent;
  };
  const Case cases[] = {
      {"nothing more came", true, ""},
      {"a repeated ZFIN and a ZRINIT", true, kZfin + kZfin + kZrinit},
      {"a failed session the receiver cancelled", false, kCancel},
  };
  for (const Case& c : cases) {
    Send(c.already_sent);
    const int64_t start = platform::MonotonicMs();
    DrainInput(slave, c.session_over, kTimes);
    EXPECT_LT(platform::MonotonicMs() - start, 100) << c.what;
    EXPECT_EQ(WhatTheDoorReads(), "K") << c.what;
  }
}

TEST_F(DrainInputTest, OnASlowLineTheShortQuietLastsEightCharacters) {
  termios slow;
  ASSERT_EQ(tcgetattr(slave, &slow), 0);
  cfsetispeed(&slow, B300);
  cfsetospeed(&slow, B300);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &slow), 0);
  // At 300 bps a character takes 33 ms: ZRINIT's XON three characters behind
  // the header is still the receiver's.
  std::thread receiver([&] {
    Send(kZrinit.substr(0, kZrinit.size() - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send("\021");  // XON
  });
  const int64_t start = platform::MonotonicMs();
  DrainInput(slave, true, kTimes);
  const int64_t took = platform::MonotonicMs() - start;
  receiver.join();
  EXPECT_EQ(WhatTheDoorReads(), "K");
  EXPECT_LT(took, 500);
}

}  // namespace
}  // namespace gatepass::dsz
