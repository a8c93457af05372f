#include "src/line/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "src/line/line_backends.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"

namespace gatepass::line {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A pseudo-terminal pair: the door opens the slave by its path, the test plays
// the modem on the master. The test keeps a slave descriptor of its own, the
// way the BBS keeps the port open, to look at the settings around the door.
struct Pty {
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    path = ttyname(slave);
  }
  ~Pty() {
    CloseMaster();
    if (slave >= 0) close(slave);
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Everything the master can read within `ms`.
  std::string ReadMaster(int ms = 200) const {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

int16_t OpenLine(Line& line) {
  int16_t irq = 0;
  return line.Open(2, irq, 0, 0, 0, 3, 0);
}

TEST(DeviceLine, OpenAndCloseRestoreTheSettingsFoundAndKeepTheLine) {
  Pty pty;
  termios found{};
  ASSERT_EQ(tcgetattr(pty.slave, &found), 0);
  ASSERT_TRUE(found.c_lflag & ICANON);  // a pty starts cooked, with HUPCL

  DeviceLine line(pty.path);
  ASSERT_EQ(OpenLine(line), 0);
  termios open{};
  ASSERT_EQ(tcgetattr(pty.slave, &open), 0);
  EXPECT_FALSE(open.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(open.c_oflag & OPOST);
  EXPECT_FALSE(open.c_iflag & ICRNL);
  EXPECT_TRUE(open.c_cflag & CLOCAL);
  EXPECT_FALSE(open.c_cflag & HUPCL);
  EXPECT_TRUE((open.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF));  // flow control 3
  EXPECT_EQ(open.c_cflag & CSIZE, found.c_cflag & CSIZE);          // speed 0 keeps the format
  EXPECT_EQ(cfgetospeed(&open), cfgetospeed(&found));
  EXPECT_EQ(line.CarrierLost(), 0);
  line.SetDtr(0);  // no modem lines on a pty: nothing happens
  line.SetDtr(1);

  line.SendText("raw\nbytes\r\n");
  EXPECT_EQ(pty.ReadMaster(), "raw\nbytes\r\n");  // no output processing

  line.Close();
  termios closed{};
  ASSERT_EQ(tcgetattr(pty.slave, &closed), 0);
  EXPECT_EQ(closed.c_iflag, found.c_iflag);
  EXPECT_EQ(closed.c_oflag, found.c_oflag);
  EXPECT_EQ(closed.c_lflag, found.c_lflag);
  EXPECT_EQ(closed.c_cflag, found.c_cflag & ~HUPCL);  // closing never hangs up again
  EXPECT_EQ(0, memcmp(closed.c_cc, found.c_cc, sizeof found.c_cc));
  EXPECT_EQ(cfgetospeed(&closed), cfgetospeed(&found));
  EXPECT_EQ(line.CarrierLost(), 0);  // closed: no port, no carrier loss
  EXPECT_EQ(line.InputFd(), -1);

  // The call is still up: the modem side still reaches the port.
  ASSERT_EQ(write(pty.master, "still here\n", 11), 11);
  ASSERT_TRUE(WaitReadable(pty.slave, 1000));
  char buf[32] = {};
  EXPECT_GT(read(pty.slave, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "still here\n");

  // And the door can take the line again (the idle re-open).
  ASSERT_EQ(OpenLine(line), 0);
  EXPECT_EQ(line.CarrierLost(), 0);
  EXPECT_FALSE(line.TakeCarrierNotice());
}

// A device that cannot be opened is named with the reason, for the
// fatal-error report's detail line.
TEST(DeviceLine, ADeviceThatWillNotOpenIsNamedWithTheReason) {
  const struct {
    const char* path;
    const char* said;
  } cases[] = {
      {"/dev/gatepass-no-such-tty", "/dev/gatepass-no-such-tty does not exist"},
      {"/proc/self", "/proc/self is not a character device (a tty)"},
  };
  for (const auto& c : cases) {
    DeviceLine line(c.path);
    int16_t status = 0;
    EXPECT_EQ(line.Open(1, status, 8, 'N', 0, 0, 0), platform::kErrDeviceUnavailable);
    EXPECT_EQ(platform::FailedOn(platform::kErrDeviceUnavailable), c.said);
  }
}

TEST(DeviceLine, ReadByteNeverWaits) {
  Pty pty;
  DeviceLine line(pty.path);
  ASSERT_EQ(OpenLine(line), 0);
  auto start = steady_clock::now();
  EXPECT_EQ(line.ReadByte(), 0);
  EXPECT_EQ(line.CharsWaiting(), 0);
  EXPECT_LT(steady_clock::now() - start, milliseconds(100));

  ASSERT_EQ(write(pty.master, "AB\x13\x00", 4), 4);
  ASSERT_TRUE(WaitReadable(line.InputFd(), 1000));
  EXPECT_EQ(line.CharsWaiting(), 1);
  EXPECT_EQ(line.ReadByte(), 'A');
  EXPECT_EQ(line.ReadByte(), 'B');
  // With XON/XOFF asked for, ^S is the caller's flow control, not data; the
  // NUL byte is data.
  EXPECT_EQ(line.CharsWaiting(), 1);
  EXPECT_EQ(line.ReadByte(), 0);
  EXPECT_EQ(line.CharsWaiting(), 0);

  ASSERT_EQ(write(pty.master, "junk", 4), 4);
  ASSERT_TRUE(WaitReadable(line.InputFd(), 1000));
  line.PurgeInput();
  EXPECT_EQ(line.CharsWaiting(), 0);
  EXPECT_FALSE(line.TakeCarrierNotice());
}

TEST(DeviceLine, ASlowReaderGetsEveryByteOfAMegabyteInOrder) {
  Pty pty;
  DeviceLine line(pty.path);
  int16_t irq = 0;
  ASSERT_EQ(line.Open(1, irq, 0, 0, 0, 0, 0), 0);  // no flow control: every byte value is data
  std::string data(1 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());

  std::string received;
  std::thread reader([&] {
    char buf[1024];
    while (received.size() < data.size()) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  line.SendText(data);
  reader.join();
  EXPECT_FALSE(line.TakeCarrierNotice());
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

// The far side hangs up: the carrier test, a send and the characters-waiting
// test each see it; the last two raise the carrier notice.
TEST(DeviceLine, AHangUpIsCarrierLossForEveryOperation) {
  enum class Probe { kCarrierLost, kSend, kCharsWaiting };
  for (Probe probe : {Probe::kCarrierLost, Probe::kSend, Probe::kCharsWaiting}) {
    SCOPED_TRACE(static_cast<int>(probe));
    Pty pty;
    DeviceLine line(pty.path);
    ASSERT_EQ(OpenLine(line), 0);
    ASSERT_EQ(line.CarrierLost(), 0);
    pty.CloseMaster();
    switch (probe) {
      case Probe::kCarrierLost:
        EXPECT_NE(line.CarrierLost(), 0);
        break;
      case Probe::kSend:
        line.SendText("anyone there?");
        EXPECT_TRUE(line.TakeCarrierNotice());
        EXPECT_NE(line.CarrierLost(), 0);
        break;
      case Probe::kCharsWaiting:
        EXPECT_EQ(line.CharsWaiting(), 0);
        EXPECT_TRUE(line.TakeCarrierNotice());
        break;
    }
    line.Close();
  }
}

TEST(DeviceLine, ASendNeverWaitsForeverOnALineThatIsGoneOrStuck) {
  {
    // The caller hangs up while the send waits for room.
    Pty pty;
    DeviceLine line(pty.path);
    ASSERT_EQ(OpenLine(line), 0);
    std::thread hang_up([&] {
      std::this_thread::sleep_for(milliseconds(300));
      pty.CloseMaster();
    });
    auto start = steady_clock::now();
    line.SendText(std::string(1 << 20, 'x'));
    hang_up.join();
    EXPECT_TRUE(line.TakeCarrierNotice());
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  }
  {
    // The far side holds the line but never reads.
    Pty pty;
    DeviceLine line(pty.path);
    line.set_send_stall_limit_ms(300);
    ASSERT_EQ(OpenLine(line), 0);
    auto start = steady_clock::now();
    line.SendText(std::string(1 << 20, 'x'));
    EXPECT_TRUE(line.TakeCarrierNotice());
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  }
}

// A caller's XOFF stops the line's output; once the caller has typed enough to
// fill the input queue, its XON can only get through if the door keeps
// reading while its send waits.
TEST(DeviceLine, AnXoffWithTypingNeverHoldsASendForEver) {
  auto flood = [](int master) {
    std::string keys(64 * 1024, 'k');
    size_t done = 0;
    pollfd p{master, POLLOUT, 0};
    while (done < keys.size() && poll(&p, 1, 100) > 0) {
      ssize_t n = write(master, keys.data() + done, keys.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  };
  {
    // The caller never sends XON: the send ends as a lost line within the
    // stall limit.
    Pty pty;
    DeviceLine line(pty.path);
    line.set_send_stall_limit_ms(500);
    ASSERT_EQ(OpenLine(line), 0);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(write(pty.master, "\x13", 1), 1);
    std::this_thread::sleep_for(milliseconds(50));
    flood(pty.master);
    auto start = steady_clock::now();
    line.SendText(std::string(256 * 1024, 'x'));
    EXPECT_TRUE(line.TakeCarrierNotice());
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
  }
  {
    // The caller's XON comes after the flood: every byte of the send arrives.
    Pty pty;
    DeviceLine line(pty.path);
    line.set_send_stall_limit_ms(5000);
    ASSERT_EQ(OpenLine(line), 0);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(write(pty.master, "\x13", 1), 1);
    std::this_thread::sleep_for(milliseconds(50));
    flood(pty.master);
    const std::string text(256 * 1024, 'x');
    size_t received = 0;
    std::thread caller([&] {
      std::this_thread::sleep_for(milliseconds(300));
      pollfd p{pty.master, POLLOUT, 0};
      while (poll(&p, 1, 100) > 0 && write(pty.master, "\x11", 1) != 1) {
      }
      char buf[65536];
      pollfd r{pty.master, POLLIN, 0};
      while (received < text.size() && poll(&r, 1, 2000) > 0) {
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
      }
    });
    line.SendText(text);
    caller.join();
    EXPECT_FALSE(line.TakeCarrierNotice());
    EXPECT_EQ(received, text.size());
  }
}

// A pty whose control characters were copied in BSD order (a board's forkpty
// with glibc's default array): VSTART ^C, VSTOP ^\ (0x1C). With XON/XOFF on,
// the door's flow control is ^S/^Q, and the caller's 0x1C stops nothing.
TEST(DeviceLine, XonXoffUsesTheDoorsOwnFlowCharactersAndPutsTheFoundOnesBack) {
  Pty pty;
  termios scrambled{};
  ASSERT_EQ(tcgetattr(pty.slave, &scrambled), 0);
  scrambled.c_iflag |= IXON | IXANY;
  scrambled.c_cc[VSTART] = 0x03;
  scrambled.c_cc[VSTOP] = 0x1C;
  scrambled.c_cc[VINTR] = 0x04;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &scrambled), 0);
  ASSERT_EQ(tcgetattr(pty.slave, &scrambled), 0);

  for (int16_t flow : {1, 3}) {
    DeviceLine line(pty.path);
    line.set_send_stall_limit_ms(3000);
    int16_t irq = 0;
    ASSERT_EQ(line.Open(2, irq, 0, 0, 0, flow, 0), 0);
    termios open{};
    ASSERT_EQ(tcgetattr(pty.slave, &open), 0);
    EXPECT_EQ(open.c_cc[VSTART], 0x11) << flow;
    EXPECT_EQ(open.c_cc[VSTOP], 0x13) << flow;
    EXPECT_TRUE(open.c_iflag & IXON);
    EXPECT_FALSE(open.c_iflag & IXANY);

    ASSERT_EQ(write(pty.master, "\x1c", 1), 1);
    std::this_thread::sleep_for(milliseconds(50));
    line.SendText("still flowing");
    EXPECT_EQ(pty.ReadMaster(), "still flowing") << flow;
    EXPECT_EQ(line.ReadByte(), 0x1C);  // an ordinary key now
    // ^S does stop the output, and ^Q lets it go on.
    ASSERT_EQ(write(pty.master, "\x13", 1), 1);
    std::this_thread::sleep_for(milliseconds(50));
    bool held = false;
    std::thread caller([&] {
      pollfd p{pty.master, POLLIN, 0};
      held = poll(&p, 1, 200) == 0;
      EXPECT_EQ(write(pty.master, "\x11", 1), 1);
    });
    line.SendText(std::string(8192, 'h'));  // more than a stopped pty takes
    caller.join();
    EXPECT_TRUE(held) << flow;
    EXPECT_FALSE(line.TakeCarrierNotice());
    EXPECT_EQ(pty.ReadMaster().size(), 8192u) << flow;

    line.Close();
    termios closed{};
    ASSERT_EQ(tcgetattr(pty.slave, &closed), 0);
    EXPECT_EQ(0, memcmp(closed.c_cc, scrambled.c_cc, sizeof scrambled.c_cc)) << flow;
    EXPECT_EQ(closed.c_iflag, scrambled.c_iflag);
  }
  {
    // Without XON/XOFF the characters are left as they were found.
    DeviceLine line(pty.path);
    int16_t irq = 0;
    ASSERT_EQ(line.Open(2, irq, 0, 0, 0, 2, 0), 0);
    termios open{};
    ASSERT_EQ(tcgetattr(pty.slave, &open), 0);
    EXPECT_EQ(open.c_cc[VSTART], 0x03);
    EXPECT_EQ(open.c_cc[VSTOP], 0x1C);
  }
}

TEST(InheritedLine, WorksOverASocketAndPutsItsFlagsBack) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int flags = fcntl(sv[0], F_GETFL);
  InheritedLine line(sv[0], sv[0]);
  ASSERT_EQ(OpenLine(line), 0);
  EXPECT_TRUE(fcntl(sv[0], F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(line.InputFd(), sv[0]);
  EXPECT_EQ(line.OutputFd(), sv[0]);

  line.SendText("hello");
  char buf[16] = {};
  ASSERT_EQ(read(sv[1], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(line.ReadByte(), 0);
  ASSERT_EQ(write(sv[1], "hi", 2), 2);
  EXPECT_EQ(line.CharsWaiting(), 1);
  EXPECT_EQ(line.ReadByte(), 'h');
  EXPECT_EQ(line.ReadByte(), 'i');

  // Closing the line keeps the inherited descriptor, as found.
  line.Close();
  EXPECT_EQ(fcntl(sv[0], F_GETFL), flags);
  ASSERT_EQ(OpenLine(line), 0);

  // The caller's side goes away: end of input is the carrier loss.
  close(sv[1]);
  EXPECT_EQ(line.CharsWaiting(), 0);
  EXPECT_TRUE(line.TakeCarrierNotice());
  EXPECT_NE(line.CarrierLost(), 0);
  line.SendText("gone");
  EXPECT_TRUE(line.TakeCarrierNotice());
  line.Close();
  close(sv[0]);
}

TEST(InheritedLine, AResetPeerIsCarrierLossForASend) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  InheritedLine line(sv[0], sv[0]);
  ASSERT_EQ(OpenLine(line), 0);
  ASSERT_EQ(write(sv[1], "unread", 6), 6);
  close(sv[1]);  // bytes still waiting for the door: the carrier is gone anyway
  line.SendText("x");
  EXPECT_TRUE(line.TakeCarrierNotice());
  line.Close();
  close(sv[0]);
}

// Milliseconds WaitSent took.
int64_t TimedWaitSent(Line& line, int limit_ms) {
  const auto start = steady_clock::now();
  line.WaitSent(limit_ms);
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// On a socket and a pipe the kernel's count of what the far end has not taken
// decides: the wait ends when the reader has read it all, at the limit when
// nobody reads, and at once when nothing is queued or the far end is gone.
TEST(WaitSent, OnASocketOrPipeWaitsUntilTheFarEndHasReadItAll) {
  for (const bool use_pipe : {false, true}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int pipe_fds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int out = use_pipe ? pipe_fds[1] : sv[0];
    const int reader = use_pipe ? pipe_fds[0] : sv[1];
    InheritedLine line(sv[0], out);
    ASSERT_EQ(OpenLine(line), 0);
    EXPECT_LT(TimedWaitSent(line, 2000), 50) << "nothing sent, nothing to wait for";

    const std::string text(8192, 'x');
    line.SendText(text);
    std::string got;
    std::thread late_reader([&] {
      std::this_thread::sleep_for(milliseconds(300));
      char buf[4096];
      while (got.size() < text.size()) {
        const ssize_t n = read(reader, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
    });
    const int64_t waited = TimedWaitSent(line, 3000);
    late_reader.join();
    EXPECT_GE(waited, 250) << use_pipe;
    EXPECT_LT(waited, 1500) << use_pipe;
    EXPECT_EQ(got, text);

    line.SendText("unread");
    const int64_t bounded = TimedWaitSent(line, 300);
    EXPECT_GE(bounded, 280) << use_pipe;
    EXPECT_LT(bounded, 800) << use_pipe << ": the limit holds when nobody reads";
    line.Close();
    close(sv[0]);
    close(sv[1]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }

  // The far end hangs up with bytes unread: they can never leave.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  InheritedLine line(sv[0], sv[0]);
  ASSERT_EQ(OpenLine(line), 0);
  line.SendText(std::string(4096, 'y'));
  close(sv[1]);
  EXPECT_LT(TimedWaitSent(line, 2000), 100);
  line.Close();
  close(sv[0]);
}

// A pseudo-terminal counts nothing on the door's side: the door's own bytes
// get the time they take at 38400 bps, whether or not anyone reads them, and
// never more than the limit.
TEST(WaitSent, OnAPseudoTerminalTheDoorsBytesGetTheirTimeAtTheAssumedPace) {
  Pty pty;
  DeviceLine line(pty.path);
  ASSERT_EQ(OpenLine(line), 0);
  EXPECT_LT(TimedWaitSent(line, 2000), 50);
  line.SendText(std::string(768, 'z'));  // 200 ms at 3840 characters a second
  const int64_t paced = TimedWaitSent(line, 2000);
  EXPECT_GE(paced, 150);
  EXPECT_LT(paced, 600);
  EXPECT_LT(TimedWaitSent(line, 2000), 50) << "the time already passed is not waited again";
  line.SendText(std::string(3840, 'z'));  // a second's worth, but the limit is less
  const int64_t capped = TimedWaitSent(line, 250);
  EXPECT_GE(capped, 200);
  EXPECT_LT(capped, 700);
  EXPECT_EQ(pty.ReadMaster().size(), 768u + 3840u);
  line.Close();
}

// Environment variable set for the lifetime of the object.
class ScopedLineSetting {
 public:
  explicit ScopedLineSetting(const std::string& value) {
    setenv("GATEPASS_LINE", value.c_str(), 1);
  }
  ~ScopedLineSetting() { unsetenv("GATEPASS_LINE"); }
};

TEST(SystemLine, PicksTheBackendFromTheSettingAndReportsFossilStatus) {
  std::unique_ptr<Line> line = MakeSystemLine();
  int16_t status = -1;
  {
    Pty pty;
    ScopedLineSetting setting(pty.path);
    ASSERT_EQ(line->Open(1, status, 0, 0, 0, 3, 1), 0);
    EXPECT_EQ(status, kFossilPresent);
    line->SendText("via path");
    line->Flush();
    EXPECT_EQ(pty.ReadMaster(), "via path");
    line->Close();
  }
  {
    ScopedLineSetting setting("/dev/no-such-tty");
    EXPECT_EQ(line->Open(1, status, 0, 0, 0, 3, 1), platform::kErrDeviceUnavailable);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line->CarrierLost(), 0);
  }
  for (const char* bad : {"fd:", "fd:x1", "fd:999999"}) {
    ScopedLineSetting setting(bad);
    int16_t irq = 0;
    EXPECT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), platform::kErrDeviceUnavailable) << bad;
  }
  {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ScopedLineSetting setting("fd:" + std::to_string(sv[0]));
    int16_t irq = 0;
    ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
    line->SendText("via fd");
    line->Flush();
    char buf[16] = {};
    ASSERT_EQ(read(sv[1], buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "via fd");
    close(sv[1]);
    line->SendText("lost");
    line->Flush();
    EXPECT_TRUE(line->TakeCarrierNotice());  // the notice passes through the chooser
    line->Close();
    close(sv[0]);
  }
  {
    // Port 0 is no line, whatever the setting says.
    ScopedLineSetting setting("stdio");
    status = -1;
    ASSERT_EQ(line->Open(0, status, 0, 0, 0, 3, 1), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line->InputFd(), -1);
    line->SendText("nowhere");
    EXPECT_EQ(line->CharsWaiting(), 0);
    EXPECT_EQ(line->ReadByte(), 0);
    EXPECT_EQ(line->CarrierLost(), 0);
    EXPECT_FALSE(line->TakeCarrierNotice());
    line->Close();
  }
}

// Whether the door may drive a modem is what the kernel says of the device
// (its modem lines can be read), never its name or its being a tty: a
// pseudo-terminal is a tty without a modem. Every layer passes the answer up.
TEST(SystemLine, OnlyADeviceWithModemLinesHasAModem) {
  platform::ScopedEnvironment telnet("GATEPASS_TELNET", "1");
  platform::ScopedEnvironment charset("GATEPASS_CHARSET", "utf8");
  std::unique_ptr<Line> line = MakeSystemLine();
  int16_t irq = 0;
  EXPECT_FALSE(line->HasModem());  // not open yet
  {
    Pty pty;
    ScopedLineSetting setting(pty.path);
    ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
    EXPECT_FALSE(line->HasModem());
    line->Close();
  }
  {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ScopedLineSetting setting("fd:" + std::to_string(sv[0]));
    ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
    EXPECT_FALSE(line->HasModem());
    line->Close();
    close(sv[0]);
    close(sv[1]);
  }
  {
    ScopedLineSetting setting("stdio");
    ASSERT_EQ(line->Open(0, irq, 0, 0, 0, 3, 0), 0);  // port 0: no line at all
    EXPECT_FALSE(line->HasModem());
    line->Close();
  }
}

TEST(SystemLine, StdioIsTheDoorsOwnInputAndOutput) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The door, with the caller on its standard input and output.
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    close(sv[0]);
    close(sv[1]);
    setenv("GATEPASS_LINE", "stdio", 1);
    std::unique_ptr<Line> line = MakeSystemLine();
    int16_t irq = 0;
    if (line->Open(1, irq, 0, 0, 0, 3, 0) != 0 || line->InputFd() != 0 || line->OutputFd() != 1) {
      _exit(10);
    }
    line->SendText("ready");
    line->Flush();
    pollfd p{line->InputFd(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0 || line->ReadByte() != 'x') _exit(11);
    line->SendText("got x");
    line->Flush();
    // Wait for the far side to hang up, then report what the line saw.
    for (int i = 0; i < 500 && !line->CarrierLost(); ++i) poll(nullptr, 0, 10);
    _exit(line->CarrierLost() ? 0 : 12);
  }
  close(sv[1]);
  char buf[16] = {};
  ASSERT_TRUE(WaitReadable(sv[0], 5000));
  EXPECT_EQ(read(sv[0], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "ready");
  ASSERT_EQ(write(sv[0], "x", 1), 1);
  ASSERT_TRUE(WaitReadable(sv[0], 5000));
  memset(buf, 0, sizeof buf);
  EXPECT_EQ(read(sv[0], buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "got x");
  close(sv[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SystemLine, AHangUpSignalIsCarrierLoss) {
  std::unique_ptr<Line> line = MakeSystemLine();  // installs the SIGHUP handler
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ScopedLineSetting setting("fd:" + std::to_string(sv[0]));
  int16_t irq = 0;
  ASSERT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
  EXPECT_EQ(line->CarrierLost(), 0);
  raise(SIGHUP);
  EXPECT_NE(line->CarrierLost(), 0);
  EXPECT_EQ(line->CharsWaiting(), 0);
  EXPECT_TRUE(line->TakeCarrierNotice());
  line->Close();
  platform::ResetLineHangup();
  close(sv[0]);
  close(sv[1]);
}

// The BBS kills the door while it holds the caller's line (here the door's
// own standard input and output, on a terminal): the terminal and the shared
// descriptor get back what was found, and the exit code is the last one set.
TEST(SystemLine, AKillPutsTheLineBackAndEndsWithTheExitCode) {
  Pty pty;
  termios found{};
  ASSERT_EQ(tcgetattr(pty.slave, &found), 0);
  const int found_flags = fcntl(pty.slave, F_GETFL);
  ASSERT_FALSE(found_flags & O_NONBLOCK);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    InheritedLine line(pty.slave, pty.slave);
    int16_t irq = 0;
    if (line.Open(1, irq, 0, 0, 0, 3, 0) != 0) _exit(90);
    InstallLineSignals();
    platform::SetExitCode(62);
    platform::SetExitCode(1);
    if (write(ready[1], "r", 1) != 1) _exit(91);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  termios held{};
  ASSERT_EQ(tcgetattr(pty.slave, &held), 0);
  EXPECT_FALSE(held.c_lflag & ICANON);
  EXPECT_TRUE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK);

  ASSERT_EQ(kill(door, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), found_flags);
}

TEST(DeviceForPort, MapsComPortsAndBaseAddresses) {
  struct Case {
    int16_t port;
    const char* device;
  } cases[] = {
      {1, "/dev/ttyS0"},
      {2, "/dev/ttyS1"},
      {15, "/dev/ttyS14"},
      {16, ""},
      {-1, ""},
      {0x3F8, "/dev/ttyS0"},
      {0x2F8, "/dev/ttyS1"},
      {0x3E8, "/dev/ttyS2"},
      {0x2E8, "/dev/ttyS3"},
      {0x3F0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceForPort(c.port), c.device) << c.port;
}

}  // namespace
}  // namespace gatepass::line
