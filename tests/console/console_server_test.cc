#include "src/console/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "src/console/node_activity.h"
#include "src/platform/clock.h"
#include "src/platform/wait_companion.h"
#include "tests/support/fakes.h"

namespace gatepass::console {
namespace {

// A sysop's client on the node's socket, reading what the door sends.
class TestClient {
 public:
  explicit TestClient(const ConsoleDirectory& directory) {
    const ConsoleConnection connection = ConnectToConsole(directory, 3);
    fd_ = connection.fd;
  }
  ~TestClient() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The next message, waiting up to `ms`; nothing when none came.
  std::optional<DoorMessage> Next(int ms = 1000) {
    pollfd polled{fd_, POLLIN, 0};
    if (poll(&polled, 1, ms) <= 0) return std::nullopt;
    std::string bytes(kConsoleDoorMessageMax, '\0');
    const ssize_t n = recv(fd_, bytes.data(), bytes.size(), 0);
    if (n <= 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(n));
    last_size = bytes.size();
    DecodedDoorMessage decoded = DecodeDoorMessage(bytes, screen);
    EXPECT_TRUE(decoded.message) << decoded.problem;
    return decoded.message;
  }
  // Reads the hello and the first frame every client gets on arrival, and
  // answers the hello.
  ConsoleRole Greeted() {
    std::optional<DoorMessage> hello = Next();
    EXPECT_TRUE(hello && hello->kind == DoorMessage::Kind::kHello);
    Send(EncodeClientHello());
    std::optional<DoorMessage> frame = Next();
    EXPECT_TRUE(frame && frame->kind == DoorMessage::Kind::kFrame);
    return hello ? hello->hello.role : ConsoleRole::kWatcher;
  }
  void Send(const std::string& message) {
    ASSERT_EQ(send(fd_, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }

  CellScreen screen;
  size_t last_size = 0;  // of the last message read

 private:
  int fd_ = -1;
};

class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        server_.Listen(directory_, ConsoleHello{"Gatepass StandAlone v4.0sa", 3, {}, "ANN LEE"}),
        "");
  }
  // Lets the door look at its sockets, as its input loop does at every pass.
  void Pass() { server_.Service(screen_); }
  bool WaitFdReady() {
    pollfd polled{server_.WaitFd(-1), POLLIN, 0};
    return poll(&polled, 1, 0) > 0;
  }
  std::unique_ptr<TestClient> Attach() {
    auto client = std::make_unique<TestClient>(directory_);
    EXPECT_TRUE(client->connected());
    Pass();
    return client;
  }

  testing::ScopedTempDir temp_;
  ConsoleDirectory directory_{(temp_.path() / "c").string(), geteuid()};
  ConsoleServer server_;
  CellScreen screen_;
};

TEST_F(ConsoleServerTest, TheFirstClientHasTheKeysLaterOnesWatch) {
  screen_.Print("TITLE");
  auto sysop = Attach();
  EXPECT_EQ(sysop->Greeted(), ConsoleRole::kController);
  EXPECT_EQ(sysop->screen.At(1, 1).ch, 'T');
  auto watcher = Attach();
  EXPECT_EQ(watcher->Greeted(), ConsoleRole::kWatcher);

  watcher->Send(EncodeKey(std::string("\0\x48", 2)));
  sysop->Send(EncodeKey(std::string("\0\x44", 2)));
  sysop->Send(EncodeKey("a"));
  Pass();
  EXPECT_EQ(server_.TakeKey(), std::string("\0\x44", 2));
  EXPECT_EQ(server_.TakeKey(), "a");
  EXPECT_EQ(server_.TakeKey(), "");

  // The controller leaves: the watcher is told it has the keys, and has them.
  sysop->Close();
  Pass();
  std::optional<DoorMessage> role = watcher->Next();
  ASSERT_TRUE(role);
  EXPECT_EQ(role->kind, DoorMessage::Kind::kRole);
  EXPECT_EQ(role->role, ConsoleRole::kController);
  watcher->Send(EncodeKey("b"));
  Pass();
  EXPECT_EQ(server_.TakeKey(), "b");
}

TEST_F(ConsoleServerTest, FramesGoOutOnlyWhenTheScreenChanged) {
  auto sysop = Attach();
  sysop->Greeted();
  server_.Publish(screen_);
  EXPECT_FALSE(sysop->Next(50)) << "the same cells were sent again";
  screen_.Locate(5, 7);
  screen_.Print("X");
  server_.Publish(screen_);
  std::optional<DoorMessage> frame = sysop->Next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, DoorMessage::Kind::kFrame);
  EXPECT_EQ(sysop->screen.At(5, 7).ch, 'X');
  EXPECT_EQ(sysop->screen.Column(), 8);
  EXPECT_EQ(sysop->last_size, 10u + 161u) << "more than the one row that changed";
  server_.Publish(screen_);
  EXPECT_FALSE(sysop->Next(50));
  // A client that comes later gets the whole screen first.
  auto watcher = Attach();
  watcher->Greeted();
  EXPECT_EQ(watcher->last_size, 10u + 25u * 161u);
  EXPECT_EQ(watcher->screen.cells(), screen_.cells());
}

// Garbage from one client costs that client its place, nobody else anything.
TEST_F(ConsoleServerTest, AClientSendingGarbageIsDroppedAndTheRestGoOn) {
  auto sysop = Attach();
  sysop->Greeted();
  const struct {
    const char* what;
    std::string bytes;
  } garbage[] = {{"no protocol", "GET / HTTP/1.0"}, {"oversized", std::string(4096, 'K')}};
  for (const auto& g : garbage) {
    SCOPED_TRACE(g.what);
    auto rogue = Attach();
    rogue->Greeted();
    ASSERT_EQ(server_.ClientCount(), 2u);
    rogue->Send(g.bytes);
    Pass();
    EXPECT_EQ(server_.ClientCount(), 1u);
    char byte;
    EXPECT_EQ(recv(rogue->fd(), &byte, 1, MSG_DONTWAIT), 0) << "the door did not hang up";
  }
  sysop->Send(EncodeKey("k"));
  Pass();
  EXPECT_EQ(server_.TakeKey(), "k");
}

// A client that does not read never holds the door up; once it reads again it
// gets the newest screen, not a backlog of old ones.
TEST_F(ConsoleServerTest, ASlowClientMissesFramesAndGetsTheNewestWhenItDrains) {
  auto slow = Attach();
  const auto start = std::chrono::steady_clock::now();
  // Every row changes while the client is behind, most of them after the
  // last frame it took.
  for (int i = 0; i < 500; ++i) {
    screen_.Locate(i % CellScreen::kRows + 1, 1 + i % 7);
    screen_.Print(std::to_string(i));
    server_.Publish(screen_);
  }
  screen_.Locate(9, 40);
  server_.Publish(screen_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  int messages = 0;
  std::optional<DoorMessage> message;
  while ((message = slow->Next(100))) {
    ++messages;
    Pass();  // the door's next passes notice the room
  }
  EXPECT_LT(messages, 50) << "frames queued without bound";
  EXPECT_EQ(slow->screen.cells(), screen_.cells()) << "the newest frame never came";
  EXPECT_EQ(slow->screen.Row(), 9);
  EXPECT_EQ(slow->screen.Column(), 40);
}

// `gatepass --list` asks instead of greeting: it is told the caller's
// screen and the sysops attached (not counting itself), and is let go.
TEST_F(ConsoleServerTest, AListRequestIsAnsweredWithTheNodesActivity) {
  SetNodeScreen("transfer", 1766659320);
  SetNodeDetail("BOARD.ZIP 1.2 MB of 4.0 MB");
  auto sysop = Attach();
  sysop->Greeted();
  auto watcher = Attach();
  watcher->Greeted();
  auto lister = Attach();
  ASSERT_EQ(lister->Next()->kind, DoorMessage::Kind::kHello);
  ASSERT_EQ(lister->Next()->kind, DoorMessage::Kind::kFrame);
  lister->Send(EncodeListRequest());
  Pass();
  std::optional<DoorMessage> answer = lister->Next();
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->kind, DoorMessage::Kind::kActivity);
  EXPECT_EQ(answer->activity.screen, "transfer");
  EXPECT_EQ(answer->activity.since, 1766659320);
  EXPECT_EQ(answer->activity.detail, "BOARD.ZIP 1.2 MB of 4.0 MB");
  EXPECT_EQ(answer->activity.sysops, 2);
  char byte;
  EXPECT_EQ(recv(lister->fd(), &byte, 1, MSG_DONTWAIT), 0) << "the lister was kept";
  EXPECT_EQ(server_.ClientCount(), 2u);
  SetNodeScreen("", 0);
}

// With nobody attached the console adds nothing to the door's wait; a client
// wakes it once, and what woke it is dealt with.
TEST_F(ConsoleServerTest, TheWaitWakesOnlyForSomethingToDo) {
  EXPECT_FALSE(WaitFdReady());
  TestClient sysop(directory_);
  EXPECT_TRUE(WaitFdReady());
  Pass();
  sysop.Greeted();
  EXPECT_TRUE(WaitFdReady());  // its hello
  Pass();
  EXPECT_FALSE(WaitFdReady());
  sysop.Send(EncodeKey("z"));
  EXPECT_TRUE(WaitFdReady());
  Pass();
  EXPECT_FALSE(WaitFdReady());
  sysop.Close();
  EXPECT_TRUE(WaitFdReady());
  Pass();
  EXPECT_FALSE(WaitFdReady());
  EXPECT_EQ(server_.ClientCount(), 0u);
}

TEST_F(ConsoleServerTest, TheRemoteShellWaitsForTheControllerToComeBack) {
  auto sysop = Attach();
  sysop->Greeted();
  std::thread terminal([&] {
    std::optional<DoorMessage> request = sysop->Next(5000);
    EXPECT_TRUE(request && request->kind == DoorMessage::Kind::kShellRequest);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sysop->Send(EncodeKey("t"));  // typed at the shell
    sysop->Send(EncodeShellDone(7));
  });
  EXPECT_EQ(server_.RunRemoteShell(screen_), 7);
  terminal.join();
  EXPECT_EQ(server_.TakeKey(), "") << "the shell's keys reached the door";

  std::thread gone([&] {
    sysop->Next(5000);
    sysop->Close();
  });
  EXPECT_EQ(server_.RunRemoteShell(screen_), 0);
  gone.join();
  EXPECT_FALSE(server_.HasController());
}

// A companion that counts its services, due at once and then never again.
class CountingCompanion : public platform::WaitCompanion {
 public:
  int64_t NextServiceMs() const override { return services == 0 ? platform::MonotonicMs() : -1; }
  void Service(int64_t) override { ++services; }
  int services = 0;
};

// While the controller is in its shell, the others are served: a sysop who
// attaches meanwhile sees the screen at once, a lister is answered, and the
// door's other wait companions get their turn.
TEST_F(ConsoleServerTest, TheRemoteShellsWaitServesTheOtherClients) {
  screen_.Print("SHELL TIME");
  auto sysop = Attach();
  sysop->Greeted();
  CountingCompanion companion;
  const platform::ScopedWaitCompanion installed(companion);
  std::thread others([&] {
    std::optional<DoorMessage> request = sysop->Next(5000);
    EXPECT_TRUE(request && request->kind == DoorMessage::Kind::kShellRequest);
    TestClient late(directory_);
    EXPECT_EQ(late.Greeted(), ConsoleRole::kWatcher);
    EXPECT_EQ(late.screen.At(1, 1).ch, 'S');
    TestClient lister(directory_);
    lister.Next(5000);  // hello
    lister.Next(5000);  // frame
    lister.Send(EncodeListRequest());
    std::optional<DoorMessage> answer = lister.Next(5000);
    EXPECT_TRUE(answer && answer->kind == DoorMessage::Kind::kActivity);
    EXPECT_EQ(answer ? answer->activity.sysops : -1, 2);
    sysop->Send(EncodeShellDone(0));
  });
  EXPECT_EQ(server_.RunRemoteShell(screen_), 0);
  others.join();
  EXPECT_EQ(companion.services, 1);
}

// Connections held open without a hello never keep the sysop out: they
// cannot send keys, they make room for newer ones, and they go after two
// seconds, after which the sysop has the keys.
TEST_F(ConsoleServerTest, HeldConnectionsWithoutAHelloAreDropped) {
  std::vector<std::unique_ptr<TestClient>> held;
  EXPECT_EQ(server_.NextServiceMs(), -1);
  for (int i = 0; i < 12; ++i) held.push_back(Attach());
  EXPECT_EQ(server_.ClientCount(), 8u);  // the oldest four made room
  // The wait wakes for the oldest held one's overdue hello.
  EXPECT_GT(server_.NextServiceMs(), platform::MonotonicMs() + 1500);
  EXPECT_LE(server_.NextServiceMs(), platform::MonotonicMs() + 2001);
  auto sysop = Attach();
  EXPECT_EQ(sysop->Greeted(), ConsoleRole::kWatcher);
  Pass();
  held.back()->Send(EncodeKey("x"));  // a key before the hello: dropped
  Pass();
  EXPECT_EQ(server_.TakeKey(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  Pass();
  EXPECT_EQ(server_.ClientCount(), 1u);
  std::optional<DoorMessage> role;
  do {
    role = sysop->Next();
  } while (role && role->kind != DoorMessage::Kind::kRole);
  ASSERT_TRUE(role);
  EXPECT_EQ(role->role, ConsoleRole::kController);
  sysop->Send(EncodeKey("k"));
  Pass();
  EXPECT_EQ(server_.TakeKey(), "k");
}

// A door out of descriptors cannot take a sysop's connection: its wait must
// not wake for it again and again, and the sysop gets in once it can.
TEST_F(ConsoleServerTest, AConnectionThatCannotBeTakenDoesNotKeepTheWaitAwake) {
  TestClient sysop(directory_);
  EXPECT_TRUE(WaitFdReady());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit none_left = saved;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  const int64_t before = platform::MonotonicMs();
  Pass();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(server_.ClientCount(), 0u);
  EXPECT_FALSE(WaitFdReady());
  // The listener comes back on its own time.
  const int64_t due = server_.NextServiceMs();
  EXPECT_GE(due, before + 900);
  EXPECT_LE(due, platform::MonotonicMs() + 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(due - platform::MonotonicMs() + 10));
  Pass();
  EXPECT_EQ(server_.ClientCount(), 1u);
  EXPECT_EQ(sysop.Greeted(), ConsoleRole::kController);
}
}  // namespace
}  // namespace gatepass::console
