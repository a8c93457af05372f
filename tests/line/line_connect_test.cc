// A caller's line the door connects to: the settings that name one, the
// connection and its failures, the one connection a call keeps, and what
// --check can say without connecting.
#include "src/line/line_connect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "src/line/line.h"
#include "src/line/line_backends.h"
#include "src/line/line_choice.h"
#include "src/platform/errors.h"
#include "src/platform/last_failure.h"
#include "src/platform/process.h"
#include "tests/line/read_until_quiet.h"

namespace gatepass::line {
namespace {

using Kind = ConnectTarget::Kind;

// A TCP listener on the loopback address, on a port of the kernel's choice.
struct Listener {
  // The address is left with port 0, which makes the kernel pick a free port at the bind, so tests
  // running side by side do not collide.
  explicit Listener(int backlog = 8) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    socklen_t size = sizeof address;
    // Only the kernel knows the port it picked, so it is read back from the bound socket, in
    // network byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  std::string Setting() const { return "connect:127.0.0.1:" + std::to_string(port); }
  // The connection waiting to be taken, or -1 when none is.
  int Take(int wait_ms = 2000) const {
    pollfd polled{fd, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both count as no connection. A wait of 0 only looks,
    // which is how tests show that nothing has connected.
    if (poll(&polled, 1, wait_ms) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  int fd = -1;
  int port = 0;
};

// A UNIX stream listener in a directory of its own.
struct UnixListener {
  // Binds but does not listen. Each test calls listen itself, or leaves it out, to get a refused
  // connection, a queue of a chosen length or a listener run by another user.
  UnixListener() {
    char dir_template[] = "/tmp/gp-connect-XXXXXX";
    dir = mkdtemp(dir_template);
    path = dir + "/board.sock";
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminating zero. The zeroed address and the byte held back supply it, which
    // leaves room for 107 characters of path.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~UnixListener() {
    if (fd >= 0) close(fd);
    // The socket's name has to go first, because rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string path;
  int fd = -1;
};

// For settings that are meant to parse: a problem here fails the test at once, so a later failure
// belongs to the connecting and not to the reading of the setting.
ConnectTarget Target(const std::string& setting) {
  ConnectTarget target = ConnectTargetOfSetting(setting);
  EXPECT_EQ(target.problem, "") << setting;
  return target;
}

// Port 1 matters only in not being 0, which opens no line whatever the setting says; GATEPASS_LINE
// decides where this one goes.
int16_t OpenLine(Line& line) {
  int16_t irq = 0;
  return line.Open(1, irq, 0, 0, 0, 3, 0);
}

// The brackets of an IPv6 address are stripped from the host and put back by Name(), so
// "[::1]:65535" gives the host "::1" and the name "[::1] port 65535". Settings for other kinds of
// line come back as kNone with no problem, which leaves them to other code.
TEST(ConnectTargetOfSetting, ReadsTcpAndUnixTargetsAndLeavesOtherLinesAlone) {
  struct Case {
    const char* setting;
    Kind kind;
    const char* host;
    const char* port;
    const char* path;
    const char* name;
  } cases[] = {
      {"connect:127.0.0.1:5000", Kind::kTcp, "127.0.0.1", "5000", "", "127.0.0.1 port 5000"},
      {"connect:bbs.example.org:23", Kind::kTcp, "bbs.example.org", "23", "",
       "bbs.example.org port 23"},
      {"connect:[::1]:65535", Kind::kTcp, "::1", "65535", "", "[::1] port 65535"},
      {"unix:/run/wwiv/scratch/wwivexec.sock", Kind::kUnix, "", "",
       "/run/wwiv/scratch/wwivexec.sock", "the UNIX socket /run/wwiv/scratch/wwivexec.sock"},
      {"unix:relative.sock", Kind::kUnix, "", "", "relative.sock", "the UNIX socket relative.sock"},
      {"stdio", Kind::kNone, "", "", "", ""},
      {"fd:3", Kind::kNone, "", "", "", ""},
      {"/dev/ttyS0", Kind::kNone, "", "", "", ""},
      {"", Kind::kNone, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const ConnectTarget target = ConnectTargetOfSetting(c.setting);
    EXPECT_EQ(target.kind, c.kind) << c.setting;
    EXPECT_EQ(target.problem, "") << c.setting;
    EXPECT_EQ(target.host, c.host) << c.setting;
    EXPECT_EQ(target.port, c.port) << c.setting;
    EXPECT_EQ(target.path, c.path) << c.setting;
    if (c.kind != Kind::kNone) {
      EXPECT_EQ(target.Name(), c.name) << c.setting;
    }
  }
}

TEST(ConnectTargetOfSetting, AMalformedSettingSaysWhatIsWrong) {
  // The path is the slash and 120 letters, 121 characters in all, over the limit of 107.
  const std::string long_path = "unix:/" + std::string(120, 'x');
  struct Case {
    std::string setting;
    const char* problem;  // a part of the problem
  } cases[] = {
      {"connect:", "names no port"},
      {"connect:localhost", "names no port"},
      {"connect::5000", "names no host"},
      {"connect:[]:5000", "names no host"},
      {"connect:::1:5000", "an IPv6 address goes in brackets"},
      {"connect:[::1]5000", "names no host and port"},
      {"connect:[::1", "names no host and port"},
      {"connect:localhost:0", "the port \"0\" is not a number 1..65535"},
      {"connect:localhost:65536", "is not a number 1..65535"},
      {"connect:localhost:23x", "is not a number 1..65535"},
      {"connect:localhost:", "the port \"\" is not a number"},
      {"unix:", "names no socket"},
      {long_path, "longer than a UNIX socket's 107 characters"},
  };
  for (const Case& c : cases) {
    const ConnectTarget target = ConnectTargetOfSetting(c.setting);
    // A malformed setting keeps its kind, so the code using it can tell a connection that was
    // asked for wrongly from a setting that names some other line.
    EXPECT_NE(target.kind, Kind::kNone) << c.setting;
    EXPECT_NE(target.problem.find(c.problem), std::string::npos)
        << c.setting << ": " << target.problem;
    // The problem quotes the whole setting, so whoever reads it can find the value to correct.
    EXPECT_NE(target.problem.find(c.setting), std::string::npos) << target.problem;
  }
}

TEST(Connect, ATcpConnectionIsABlockingSocketOnlyTheDoorAndItsDriverHold) {
  Listener board;
  const Connection connection = Connect(Target(board.Setting()), kConnectTimeoutMs);
  ASSERT_GE(connection.fd, 0) << connection.problem;
  EXPECT_EQ(connection.problem, "");
  // A connect with a time limit is commonly made on a non-blocking socket. Whatever happens
  // inside, the descriptor must be handed over blocking, and marked close-on-exec so that it does
  // not pass into a program started by exec.
  EXPECT_FALSE(fcntl(connection.fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(connection.fd, F_GETFD) & FD_CLOEXEC);
  // The kernel completes the handshake while the connection is still in the listen queue, which is
  // why Connect can succeed above before anyone accepts.
  const int relay = board.Take();
  ASSERT_GE(relay, 0);
  ASSERT_EQ(write(connection.fd, "door", 4), 4);
  ASSERT_EQ(write(relay, "caller", 6), 6);
  EXPECT_EQ(ReadUntilQuiet(relay, 200), "door");
  EXPECT_EQ(ReadUntilQuiet(connection.fd, 200), "caller");
  close(relay);
  close(connection.fd);
}

TEST(Connect, EachFailureNamesTheAddressAndTheReason) {
  // A port nobody listens on: bound, never listening.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string refused = "connect:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  UnixListener no_listener;  // bound but not listening

  struct Case {
    std::string setting;
    std::string problem;
  } cases[] = {
      {refused, "connecting to 127.0.0.1 port " + std::to_string(ntohs(address.sin_port)) +
                    " (GATEPASS_LINE=" + refused + ") failed: Connection refused"},
      {"connect:nosuch.invalid:23",
       "connecting to nosuch.invalid port 23 (GATEPASS_LINE=connect:nosuch.invalid:23) failed: "
       "nosuch.invalid does not resolve ("},
      {"unix:/nonexistent/board.sock",
       "connecting to the UNIX socket /nonexistent/board.sock "
       "(GATEPASS_LINE=unix:/nonexistent/board.sock) failed: No such file or directory"},
      {"unix:" + no_listener.path, "failed: Connection refused"},
  };
  for (const Case& c : cases) {
    // Target has already checked that the setting parses, so each failure in this table comes from
    // looking up the name or from the connect itself.
    const Connection connection = Connect(Target(c.setting), kConnectTimeoutMs);
    EXPECT_EQ(connection.fd, -1) << c.setting;
    // Only a part is compared: the resolver's own words, which follow the open bracket in the
    // unresolved case, differ between systems.
    EXPECT_NE(connection.problem.find(c.problem), std::string::npos) << connection.problem;
  }
  close(closed);
}

TEST(Connect, AListenerThatNeverAnswersRunsOutOfTimeWithoutHanging) {
  // A backlog of 0 whose queue is filled: the kernel then drops every new
  // connection's first packet, and a connect would wait for minutes.
  Listener board(0);
  // Linux still queues one connection with a backlog of 0, so four are enough to fill it. They are
  // non-blocking and their results are ignored, because those that find no room stay unfinished.
  int fillers[4];
  for (int& filler : fillers) {
    filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(board.port));
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Lets the fillers' handshakes settle, so the queue is full before the timed connect starts.
  usleep(50000);
  const auto start = std::chrono::steady_clock::now();
  const Connection connection = Connect(Target(board.Setting()), 300);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(connection.fd, -1);
  EXPECT_NE(connection.problem.find("127.0.0.1 port " + std::to_string(board.port)),
            std::string::npos)
      << connection.problem;
  // The limit of 300 ms is reported as 1 s: the text gives whole seconds and does not fall to 0.
  EXPECT_NE(connection.problem.find("failed: nothing answered within 1 s"), std::string::npos)
      << connection.problem;
  // The lower bound leaves 10 ms for clock rounding and shows the wait was not cut short; the
  // upper one shows that the limit, not the kernel's own long retry, ended it.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  for (int filler : fillers) close(filler);
}

TEST(Connect, AFullUnixQueueIsTriedAgainUntilTheTimeRunsOut) {
  // A queue of one: the kernel refuses a second connection at once while the
  // first waits to be taken.
  UnixListener board;
  ASSERT_EQ(listen(board.fd, 0), 0);
  const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  board.path.copy(address.sun_path, sizeof address.sun_path - 1);
  // A UNIX connect finishes at once when the queue has room, so success here means the single
  // place is now taken, and it stays taken until someone accepts.
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const ConnectTarget target = Target("unix:" + board.path);

  const auto start = std::chrono::steady_clock::now();
  Connection connection = Connect(target, 300);
  EXPECT_EQ(connection.fd, -1);
  EXPECT_NE(connection.problem.find("failed: nothing answered within 1 s"), std::string::npos)
      << connection.problem;
  // A refusal from a full queue arrives immediately, so only repeated tries can account for nearly
  // the full 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));

  // The board takes the waiting connection meanwhile: the next try gets in.
  std::thread taker([&] {
    // The delay lets the first tries meet a full queue. The accept then takes the filler's
    // connection and frees the place, well inside the 3000 ms limit.
    usleep(150000);
    const int taken = accept(board.fd, nullptr, nullptr);
    if (taken >= 0) close(taken);
  });
  connection = Connect(target, 3000);
  // The thread uses board by reference, so it must end before the test can leave this scope.
  taker.join();
  EXPECT_GE(connection.fd, 0) << connection.problem;
  if (connection.fd >= 0) close(connection.fd);
  close(filler);
}

TEST(Connect, AUnixSocketMustBeServedByTheDoorsOwnUserOrRoot) {
  {
    UnixListener board;
    ASSERT_EQ(listen(board.fd, 4), 0);
    const Connection connection = Connect(Target("unix:" + board.path), kConnectTimeoutMs);
    EXPECT_GE(connection.fd, 0) << connection.problem;
    if (connection.fd >= 0) close(connection.fd);
  }
  // The arguments are the serving user, the door's own user and the name for the message. The same
  // user passes, and so does root (0); 1001 against 1000 is refused.
  EXPECT_EQ(PeerProblem(1000, 1000, "x"), "");
  EXPECT_EQ(PeerProblem(0, 1000, "x"), "");
  EXPECT_NE(PeerProblem(1001, 1000, "the UNIX socket /s")
                .find("the UNIX socket /s is served by user 1001, neither this door's user"),
            std::string::npos);

  // The skip leaves the test here, after the checks that need no special rights have run.
  if (geteuid() != 0) GTEST_SKIP() << "a listener run by another user needs root";
  // The peer's credentials are the ones it had when it began to listen.
  UnixListener board;
  chmod(board.dir.c_str(), 0755);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: the child gives up root first and listens afterwards, so the credentials
    // the kernel records for the socket are those of user 65534. It leaves through _exit, so the
    // parent's copied destructors do not run here and remove the socket's name.
    if (setresuid(65534, 65534, 65534) != 0 || listen(board.fd, 4) != 0) _exit(1);
    char byte = 'r';
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that fails before writing makes the
  // read below return 0 instead of waiting for ever.
  close(ready[1]);
  char byte = 0;
  // The byte arrives only after the child's listen has succeeded, so the connect below cannot come
  // too early.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const Connection connection = Connect(Target("unix:" + board.path), kConnectTimeoutMs);
  EXPECT_EQ(connection.fd, -1);
  EXPECT_NE(connection.problem.find("the UNIX socket " + board.path + " is served by user 65534"),
            std::string::npos)
      << connection.problem;
  EXPECT_NE(connection.problem.find("nor root"), std::string::npos);
  // The child sleeps in pause until a signal comes; waitpid then collects it so that no zombie is
  // left.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The system line on a connection: made once, kept through the idle check's
// re-open, carrier when the board lets go, and an orderly end at the close
// of the call.
TEST(ConnectedLine, TheCallKeepsOneConnectionFromFirstOpenToTheEnd) {
  Listener board;
  platform::ScopedEnvironment setting("GATEPASS_LINE", board.Setting());
  std::unique_ptr<Line> line = MakeSystemLine();
  EXPECT_EQ(board.Take(0), -1);  // nothing is connected before the line opens
  ASSERT_EQ(OpenLine(*line), 0);
  const int relay = board.Take();
  ASSERT_GE(relay, 0);
  line->SendText("title");
  line->Flush();
  EXPECT_EQ(ReadUntilQuiet(relay, 200), "title");

  // Closing the line does not end the connection. The open that follows must find the same one,
  // and the key sent through the old relay proves it.
  line->Close();
  ASSERT_EQ(OpenLine(*line), 0);
  // The wait of 200 ms gives a second connection time to show up; a look without waiting could
  // miss it.
  EXPECT_EQ(board.Take(200), -1) << "the re-open connected again";
  ASSERT_EQ(write(relay, "k", 1), 1);
  pollfd polled{line->InputFd(), POLLIN, 0};
  // CharsWaiting reports only what is there now, so the test first waits for the key to cross the
  // loopback.
  ASSERT_EQ(poll(&polled, 1, 2000), 1);
  EXPECT_EQ(line->CharsWaiting(), 1);
  EXPECT_EQ(line->ReadByte(), 'k');
  EXPECT_EQ(line->CarrierLost(), 0);

  // Keys the door never read are waiting when the call ends: the board must
  // still get the last screen and then an orderly end, not a reset.
  ASSERT_EQ(write(relay, "unread keys", 11), 11);
  // The keys must already lie in the door's receive buffer when the connection ends, or the case
  // under test would not arise.
  usleep(50000);
  line->SendText("goodbye");
  line->Flush();
  line->Close();
  // This, and not the Close above, ends the connection. Closing a TCP socket with unread input
  // makes the kernel send a reset, which can cost the far side data it has not read yet, so the
  // check below looks for all of "goodbye" followed by a normal end.
  EndCallConnection();
  std::string got;
  char buffer[64];
  ssize_t n;
  while ((n = read(relay, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  // A read of 0 is the orderly end; -1 would mean the connection was reset.
  EXPECT_EQ(n, 0) << "the board read " << (n < 0 ? std::strerror(errno) : "more");
  EXPECT_EQ(got, "goodbye");
  close(relay);
}

TEST(ConnectedLine, TheBoardLettingGoIsCarrierLoss) {
  Listener board;
  platform::ScopedEnvironment setting("GATEPASS_LINE", board.Setting());
  std::unique_ptr<Line> line = MakeSystemLine();
  ASSERT_EQ(OpenLine(*line), 0);
  const int relay = board.Take();
  ASSERT_GE(relay, 0);
  close(relay);
  pollfd polled{line->InputFd(), POLLIN, 0};
  // The end of the stream also makes a descriptor readable, so this wait ends when the board's
  // close has arrived.
  ASSERT_EQ(poll(&polled, 1, 2000), 1);
  // The order matters: looking for characters is what finds the end of the input and raises the
  // notice that the next line takes.
  EXPECT_EQ(line->CharsWaiting(), 0);
  EXPECT_TRUE(line->TakeCarrierNotice());
  EXPECT_NE(line->CarrierLost(), 0);
  line->Close();
  // The kept connection outlives the line object, so it is ended here; otherwise a later open in
  // this process could meet it.
  EndCallConnection();
}

TEST(ConnectedLine, ALineThatCannotBeMadeIsDeviceUnavailableNamingTheAddress) {
  Listener gone;
  const std::string refused = gone.Setting();
  // Closing the listener leaves a port number that was just in use and that now refuses
  // connections.
  close(gone.fd);
  gone.fd = socket(AF_INET, SOCK_STREAM, 0);  // for the destructor
  // One setting is well formed but refused, the other cannot even be parsed. Both must end in the
  // same error code, with the setting itself in the recorded detail.
  for (const std::string& bad : {refused, std::string("connect:localhost:0")}) {
    platform::ScopedEnvironment setting("GATEPASS_LINE", bad);
    std::unique_ptr<Line> line = MakeSystemLine();
    // Starting from -1 shows that the failed open itself writes the 0 checked below.
    int16_t status = -1;
    EXPECT_EQ(line->Open(1, status, 0, 0, 0, 3, 1), platform::kErrDeviceUnavailable) << bad;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line->InputFd(), -1);
    const std::string failed_on = platform::FailedOn(platform::kErrDeviceUnavailable);
    EXPECT_NE(failed_on.find(bad), std::string::npos) << failed_on;
  }
  // The record holds the latest failure, so after the loop it is about the second setting, whose
  // port 0 is outside 1..65535.
  EXPECT_NE(platform::FailedOn(platform::kErrDeviceUnavailable).find("not a number 1..65535"),
            std::string::npos);
}

TEST(ProbeCallerLine, DescribesAConnectionWithoutMakingIt) {
  Listener board;
  UnixListener unix_board;
  // It listens so that a connection made by the probe would succeed and be seen in the queue at
  // the end.
  ASSERT_EQ(listen(unix_board.fd, 4), 0);
  char file_template[] = "/tmp/gp-connect-file-XXXXXX";
  // Makes an ordinary file at a path where a socket is expected. Only the name is needed, so the
  // descriptor is closed at once.
  const int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  close(file);

  struct Case {
    std::string setting;
    std::string line;     // a part of the line's description
    std::string problem;  // a part of the problem; "" for none
  } cases[] = {
      {board.Setting(),
       "a connection the door makes to 127.0.0.1 port " + std::to_string(board.port) +
           " when the call starts (" + board.Setting() + ")",
       ""},
      {"connect:localhost:2323", "localhost port 2323", ""},
      {"connect:nosuch.invalid:23", "nosuch.invalid port 23", "nosuch.invalid does not resolve"},
      {"connect:[::1", "connect:[::1 (GATEPASS_LINE)", "names no host and port"},
      {"unix:" + unix_board.path, "the UNIX socket " + unix_board.path, ""},
      {"unix:" + unix_board.dir + "/later.sock",
       "the UNIX socket " + unix_board.dir +
           "/later.sock when the call starts (unix:" + unix_board.dir +
           "/later.sock; not there now: a board that listens there makes it when it starts "
           "the door)",
       ""},
      {"unix:/nonexistent/board.sock", "/nonexistent/board.sock",
       "/nonexistent/board.sock cannot be there: its directory /nonexistent does not exist"},
      {std::string("unix:") + file_template, file_template,
       std::string(file_template) + " is a regular file, not a socket"},
  };
  for (const Case& c : cases) {
    // A missing socket is no problem while its directory exists, because the board may create it
    // later; a missing directory or a file of another kind is one.
    const LineProbe probe = ProbeCallerLine(c.setting, 1);
    EXPECT_NE(probe.line.find(c.line), std::string::npos) << probe.line;
    if (c.problem.empty()) {
      EXPECT_EQ(probe.problem, "") << c.setting;
    } else {
      EXPECT_NE(probe.problem.find(c.problem), std::string::npos) << probe.problem;
    }
  }
  EXPECT_EQ(board.Take(0), -1) << "the probe connected";
  pollfd polled{unix_board.fd, POLLIN, 0};
  // A connection waiting to be accepted makes a listening socket readable, so 0 from a poll
  // without a wait means that none was made.
  EXPECT_EQ(poll(&polled, 1, 0), 0) << "the probe connected";
  unlink(file_template);
}

}  // namespace
}  // namespace gatepass::line
