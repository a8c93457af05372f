#include "src/console/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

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
  server_.Publish(screen_);
  EXPECT_FALSE(sysop->Next(50));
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
  for (int i = 0; i < 500; ++i) {
    screen_.Locate(1, 1);
    screen_.Print(std::to_string(i));
    server_.Publish(screen_);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  int messages = 0;
  std::optional<DoorMessage> message;
  while ((message = slow->Next(100))) {
    ++messages;
    Pass();  // the door's next passes notice the room
  }
  EXPECT_LT(messages, 50) << "frames queued without bound";
  EXPECT_EQ(slow->screen.cells(), screen_.cells()) << "the newest frame never came";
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
  EXPECT_EQ(server_.RunRemoteShell(), 7);
  terminal.join();
  EXPECT_EQ(server_.TakeKey(), "") << "the shell's keys reached the door";

  std::thread gone([&] {
    sysop->Next(5000);
    sysop->Close();
  });
  EXPECT_EQ(server_.RunRemoteShell(), 0);
  gone.join();
  EXPECT_FALSE(server_.HasController());
}

// Connections held open without a hello never keep the sysop out: they
// cannot send keys, they make room for newer ones, and they go after two
// seconds, after which the sysop has the keys.
TEST_F(ConsoleServerTest, HeldConnectionsWithoutAHelloAreDropped) {
  std::vector<std::unique_ptr<TestClient>> held;
  for (int i = 0; i < 12; ++i) held.push_back(Attach());
  EXPECT_EQ(server_.ClientCount(), 8u);  // the oldest four made room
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

}  // namespace
}  // namespace gatepass::console
