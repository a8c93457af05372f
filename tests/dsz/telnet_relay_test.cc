// The transfer relay on socket pairs: the test plays the caller's telnet
// client on one side and the sender (lrzsz) on the other, and checks the bytes
// on the wire against telnet's rules with a decoder of its own.
#include "tools/dsz/telnet_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/clock.h"
#include "tools/dsz/transfer_line.h"

namespace gatepass::dsz {
namespace {

using namespace std::string_literals;

const char IAC = '\xFF';
constexpr char WILL = '\xFB', WONT = '\xFC', DO = '\xFD', SB = '\xFA', SE = '\xF0', NOP = '\xF1';
constexpr char kBinary = 0, kTtype = 24, kNaws = 31;

std::string Neg(char command, char option) { return {IAC, command, option}; }

// Half a megabyte: 0xFF throughout, then random bytes (CR NUL, CR LF, IAC
// pairs and lone CRs among them).
std::string TransferData() {
  std::string data(256 * 1024, '\xFF');
  std::mt19937 rng(4711);
  for (int i = 0; i < 256 * 1024; ++i) data.push_back(static_cast<char>(rng() & 0xFF));
  data += "\r\r\0\r\n\xFF\r"s;
  return data;
}

// What a telnet client makes of the relay's bytes: data, and the
// negotiations (three bytes each) it was sent. Outside binary mode CR NUL is
// a CR.
struct Decoded {
  std::string data;
  std::vector<std::string> commands;
};
Decoded ClientDecode(const std::string& wire, bool binary) {
  Decoded out;
  for (size_t i = 0; i < wire.size(); ++i) {
    const char c = wire[i];
    if (c == IAC) {
      ++i;
      if (i >= wire.size()) break;
      const char command = wire[i];
      if (command == IAC) {
        out.data.push_back(IAC);
      } else if (command >= WILL) {
        out.commands.push_back(wire.substr(i - 1, 3));
        ++i;
      } else if (command == SB) {
        while (i + 1 < wire.size() && !(wire[i] == IAC && wire[i + 1] == SE)) ++i;
        ++i;
      }
      continue;
    }
    out.data.push_back(c);
    if (c == '\r' && !binary && i + 1 < wire.size() && wire[i + 1] == '\0') ++i;
  }
  return out;
}

// What a conforming client sends for `data`, with commands slipped in every
// few hundred bytes; counts how often each went in.
std::string ClientEncode(const std::string& data, bool binary,
                         const std::vector<std::string>& commands, std::vector<int>& count) {
  std::string wire;
  count.assign(commands.size(), 0);
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 333 == 0) {
      const size_t which = (i / 333) % commands.size();
      wire += commands[which];
      ++count[which];
    }
    wire.push_back(data[i]);
    if (data[i] == IAC) wire.push_back(IAC);
    if (data[i] == '\r' && !binary) wire.push_back('\0');
  }
  return wire;
}

void WriteAllBlocking(int fd, const std::string& bytes, std::mt19937& rng) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t piece = std::min<size_t>(bytes.size() - done, 1 + rng() % 3000);
    const ssize_t n = write(fd, bytes.data() + done, piece);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads whatever `fd` has into `into` without waiting; false at end of file.
bool ReadAvailable(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    return !(n == 0);
  }
}

struct Pairs {
  Pairs() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sender), 0);
  }
  ~Pairs() {
    for (int fd : {caller[0], caller[1], sender[0], sender[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // [0] is the test's end, [1] the relay's.
  int caller[2] = {-1, -1};
  int sender[2] = {-1, -1};
};

TEST(TelnetRelay, AFileOfFFAndRandomBytesCrossesWholeBothWays) {
  struct Case {
    const char* binary_text;
    bool binary;
    std::vector<std::string> injected;
  };
  const std::string nop{IAC, NOP};
  const std::string naws = std::string{IAC, SB, kNaws, 0, 80, 0, 25} + std::string{IAC, SE};
  const Case cases[] = {
      {"both", true, {nop, Neg(DO, kTtype), naws, Neg(DO, kBinary), Neg(WILL, kBinary)}},
      {"none", false, {nop, Neg(DO, kTtype), naws}},
  };
  const std::string data = TransferData();
  for (const Case& c : cases) {
    Pairs p;
    TelnetRelay relay(p.caller[1], p.caller[1], line::ParseTelnetBinary(c.binary_text));
    std::atomic<bool> finished = false;
    TelnetRelay::End end = TelnetRelay::End::kLineGone;
    std::thread relaying([&] {
      end = relay.Run(p.sender[1], p.sender[1]);
      finished = true;
    });
    std::mt19937 rng(99);
    std::vector<int> injected;
    const std::string upstream = ClientEncode(data, c.binary, c.injected, injected);
    std::thread client([&] { WriteAllBlocking(p.caller[0], upstream, rng); });
    std::mt19937 rng2(7);
    std::atomic<bool> sz_done = false;
    std::thread sz([&] {
      WriteAllBlocking(p.sender[0], data, rng2);
      sz_done = true;
    });

    std::string at_sender, wire;
    const int64_t deadline = platform::MonotonicMs() + 20000;
    while ((at_sender.size() < data.size() || !sz_done) && platform::MonotonicMs() < deadline) {
      pollfd polled[2] = {{p.sender[0], POLLIN, 0}, {p.caller[0], POLLIN, 0}};
      poll(polled, 2, 100);
      ReadAvailable(p.sender[0], at_sender);
      ReadAvailable(p.caller[0], wire);
    }
    client.join();
    sz.join();
    shutdown(p.sender[0], SHUT_WR);  // the sender is done
    while (!finished && platform::MonotonicMs() < deadline) {
      pollfd polled{p.caller[0], POLLIN, 0};
      poll(&polled, 1, 50);
      ReadAvailable(p.caller[0], wire);
    }
    relaying.join();
    ReadAvailable(p.caller[0], wire);

    EXPECT_EQ(end, TelnetRelay::End::kSenderDone) << c.binary_text;
    EXPECT_TRUE(at_sender == data)
        << c.binary_text << ": the sender got " << at_sender.size() << " bytes of " << data.size();
    const Decoded got = ClientDecode(wire, c.binary);
    EXPECT_TRUE(got.data == data) << c.binary_text << ": the caller got " << got.data.size()
                                  << " bytes of " << data.size();
    // Every 0xFF doubled, and outside binary mode every CR followed by NUL.
    size_t expected_size = data.size() + std::count(data.begin(), data.end(), IAC);
    if (!c.binary) expected_size += std::count(data.begin(), data.end(), '\r');
    EXPECT_EQ(wire.size(), expected_size + 3 * got.commands.size()) << c.binary_text;
    // Only the terminal-type requests are answered, each once: the binary
    // state the door reached is the relay's too, so the caller's repeated
    // agreement gets no answer.
    EXPECT_EQ(got.commands, std::vector<std::string>(injected[1], Neg(WONT, kTtype)))
        << c.binary_text;
  }
}

// A board that keeps the telnet session and copies the door's bytes raw: the
// relay doubles 0xFF towards the caller and changes nothing else, answers no
// negotiation, and hands the caller's bytes (telnet commands, CR NUL) to the
// sender as they come.
TEST(TelnetRelay, EscapeOnlyDoublesFFTowardsTheCallerAndNothingElse) {
  Pairs p;
  TelnetRelay relay(p.caller[1], p.caller[1], MakeIacEscapeEncoding());
  TelnetRelay::End end = TelnetRelay::End::kLineGone;
  std::thread relaying([&] { end = relay.Run(p.sender[1], p.sender[1]); });
  const std::string data = TransferData();
  const std::string upstream = Neg(DO, kTtype) + "\r\0ack\xFF\xFF\r\n"s + Neg(WILL, kBinary);
  std::mt19937 rng(5);
  std::thread sz([&] { WriteAllBlocking(p.sender[0], data, rng); });
  ASSERT_EQ(write(p.caller[0], upstream.data(), upstream.size()),
            static_cast<ssize_t>(upstream.size()));

  std::string expected;
  for (char c : data) {
    expected.push_back(c);
    if (c == IAC) expected.push_back(IAC);
  }
  std::string at_sender, wire;
  const int64_t deadline = platform::MonotonicMs() + 20000;
  while ((wire.size() < expected.size() || at_sender.size() < upstream.size()) &&
         platform::MonotonicMs() < deadline) {
    pollfd polled[2] = {{p.sender[0], POLLIN, 0}, {p.caller[0], POLLIN, 0}};
    poll(polled, 2, 100);
    ReadAvailable(p.sender[0], at_sender);
    ReadAvailable(p.caller[0], wire);
  }
  sz.join();
  shutdown(p.sender[0], SHUT_WR);
  relaying.join();
  ReadAvailable(p.caller[0], wire);
  EXPECT_EQ(end, TelnetRelay::End::kSenderDone);
  EXPECT_TRUE(wire == expected) << "the caller got " << wire.size() << " bytes, " << expected.size()
                                << " expected";
  EXPECT_EQ(at_sender, upstream);

  // Afterwards the caller's late bytes are dropped, with no answer.
  const std::string late = Neg(DO, kTtype) + "**\x18"s;
  ASSERT_EQ(write(p.caller[0], late.data(), late.size()), static_cast<ssize_t>(late.size()));
  relay.Drain(false, DrainTimes{50, 50, 1000});
  std::string answers;
  ReadAvailable(p.caller[0], answers);
  EXPECT_EQ(answers, "");
}

TEST(TelnetRelay, AHangUpEndsTheRelayAtOnceAndTheSenderHearsOfIt) {
  Pairs p;
  TelnetRelay relay(p.caller[1], p.caller[1], line::TelnetBinary{true, true});
  std::atomic<int64_t> ended_at = 0;
  TelnetRelay::End end = TelnetRelay::End::kSenderDone;
  std::thread relaying([&] {
    end = relay.Run(p.sender[1], p.sender[1]);
    ended_at = platform::MonotonicMs();
  });
  // The sender streams for as long as it can write.
  std::atomic<bool> stop = false;
  std::thread sz([&] {
    const std::string block(4096, '\xFF');
    while (!stop) {
      if (send(p.sender[0], block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string wire;
  while (wire.size() < 100000) {
    pollfd polled{p.caller[0], POLLIN, 0};
    poll(&polled, 1, 100);
    ReadAvailable(p.caller[0], wire);
  }
  const std::string last_words =
      "**\x18"
      "B0800000000022d\r\x8a";
  ASSERT_EQ(write(p.caller[0], last_words.data(), last_words.size()),
            static_cast<ssize_t>(last_words.size()));
  const int64_t hung_up_at = platform::MonotonicMs();
  close(p.caller[0]);
  p.caller[0] = -1;

  // What the caller said last reaches the sender, then end of file.
  std::string at_sender;
  bool open = true;
  while (open && platform::MonotonicMs() - hung_up_at < 3000) {
    pollfd polled{p.sender[0], POLLIN, 0};
    poll(&polled, 1, 50);
    open = ReadAvailable(p.sender[0], at_sender);
  }
  stop = true;
  sz.join();
  relaying.join();
  EXPECT_EQ(end, TelnetRelay::End::kLineGone);
  EXPECT_LT(ended_at - hung_up_at, 2000);
  EXPECT_FALSE(open) << "the sender never saw end of file";
  EXPECT_EQ(at_sender, last_words);
}

// A sender blocked writing to a caller who stopped reading, and deaf to the
// hang-up signal (as sz is once it has written its cancel), still ends as
// soon as the line goes, so the driver gets to log the lost line before the
// door's own patience runs out: when the caller's socket closes, and when the
// door passes a hang-up down on a line the board keeps open.
TEST(RunRelayed, AHangUpEndsASenderBlockedOnAFullPipeAtOnce) {
  sigset_t old_mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &old_mask);
  HoldHangupSignals();
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "the door's SIGHUP" : "the caller's socket closed");
    // Close-on-exec, as the door's line is to the sender: a copy in the
    // sender would keep the line up.
    int caller[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller), 0);
    TelnetRelay relay(caller[1], caller[1], MakeIacEscapeEncoding());
    std::thread hang_up([&] {
      // The caller takes a little, then stops reading, and the line goes.
      std::string wire;
      while (wire.size() < 200000) {
        pollfd polled{caller[0], POLLIN, 0};
        poll(&polled, 1, 100);
        ReadAvailable(caller[0], wire);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (by_signal) {
        kill(getpid(), SIGHUP);
      } else {
        close(caller[0]);
        caller[0] = -1;
      }
    });
    bool line_gone = false;
    const int64_t start = platform::MonotonicMs();
    const int status = RunRelayed("trap '' HUP; exec cat /dev/zero", relay, line_gone);
    const int64_t took = platform::MonotonicMs() - start;
    hang_up.join();
    EXPECT_TRUE(line_gone);
    EXPECT_EQ(status, 128 + SIGPIPE);
    EXPECT_LT(took, 300 + 400) << "the sender outlived the hang-up";
    // Nothing is left to drain on a line that is gone.
    const int64_t drain_start = platform::MonotonicMs();
    relay.Drain(false, DrainTimes{500, 500, 3000});
    EXPECT_LT(platform::MonotonicMs() - drain_start, 100);
    for (int fd : caller) {
      if (fd >= 0) close(fd);
    }
  }
  // No hang-up is left pending for the tests after this one.
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  const timespec now{0, 0};
  while (sigtimedwait(&hangup, nullptr, &now) == SIGHUP) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

TEST(TelnetRelay, DrainAnswersNegotiationDropsTheRestAndStopsWhenQuiet) {
  Pairs p;
  TelnetRelay relay(p.caller[1], p.caller[1], line::TelnetBinary{true, true});
  const std::string late =
      "**\x18"
      "B0100000023be50\r\x8a" +
      Neg(DO, kTtype).substr(0, 2);
  ASSERT_GT(write(p.caller[0], late.data(), late.size()), 0);
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const char option = kTtype;
    ASSERT_EQ(write(p.caller[0], &option, 1), 1);
  });
  const int64_t start = platform::MonotonicMs();
  relay.Drain(false, DrainTimes{300, 300, 3000});
  const int64_t took = platform::MonotonicMs() - start;
  rest.join();
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 1500);
  std::string answers;
  ReadAvailable(p.caller[0], answers);
  EXPECT_EQ(answers, Neg(WONT, kTtype));

  // A caller that never stops sending is cut off at the limit.
  std::atomic<bool> stop = false;
  std::thread chatter([&] {
    while (!stop) {
      (void)!write(p.caller[0], "x", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const int64_t again = platform::MonotonicMs();
  relay.Drain(false, DrainTimes{300, 300, 1000});
  EXPECT_LT(platform::MonotonicMs() - again, 1500);
  stop = true;
  chatter.join();
}

TEST(TelnetRelay, DrainAfterACleanEndWaitsOutAHalfFrameThenStopsPromptly) {
  Pairs p;
  TelnetRelay relay(p.caller[1], p.caller[1], line::TelnetBinary{true, true});
  // A ZFIN the client cuts in two, with a command of its own inside.
  const std::string zfin =
      "**\x18"
      "B0800000000022d\r\x8a";
  const std::string first = zfin.substr(0, 7) + std::string{IAC, NOP};
  ASSERT_EQ(write(p.caller[0], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  int64_t last_sent = 0;
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::string second = zfin.substr(7);
    last_sent = platform::MonotonicMs();
    ASSERT_EQ(write(p.caller[0], second.data(), second.size()),
              static_cast<ssize_t>(second.size()));
  });
  relay.Drain(true, DrainTimes{5, 500, 3000});
  const int64_t ended = platform::MonotonicMs();
  rest.join();
  EXPECT_LT(ended - last_sent, 100);
  // The door's next read finds only what the caller sends now.
  ASSERT_EQ(write(p.caller[0], "K", 1), 1);
  std::string left;
  pollfd polled{p.caller[1], POLLIN, 0};
  ASSERT_EQ(poll(&polled, 1, 1000), 1);
  ReadAvailable(p.caller[1], left);
  EXPECT_EQ(left, "K");
}

}  // namespace
}  // namespace gatepass::dsz
