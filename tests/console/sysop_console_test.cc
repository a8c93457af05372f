#include "src/console/sysop_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/platform/clock.h"
#include "src/platform/wait_companion.h"
#include "tests/support/fakes.h"

namespace gatepass::console {
namespace {

using testing::FakeCommandRunner;
using testing::FakeKeyboard;
using testing::FakeRenderer;

const std::string kF5 = std::string("\0\x3f", 2);

// What the door sent that a client has not read yet, by kind.
std::vector<DoorMessage::Kind> Received(int fd) {
  std::vector<DoorMessage::Kind> kinds;
  std::string bytes(kConsoleDoorMessageMax, '\0');
  CellScreen screen;
  pollfd polled{fd, POLLIN, 0};
  while (poll(&polled, 1, 200) > 0) {
    const ssize_t n = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    DecodedDoorMessage decoded = DecodeDoorMessage(bytes.substr(0, static_cast<size_t>(n)), screen);
    if (decoded.message) kinds.push_back(decoded.message->kind);
  }
  return kinds;
}

class SysopConsoleTest : public ::testing::Test {
 protected:
  std::string Publish(const std::string& directory) {
    return console_.Publish(ConsoleDirectory{directory, geteuid()},
                            ConsoleHello{"Gatepass StandAlone v4.0sa", 2, {}, "ANN LEE"});
  }
  int AttachController() {
    const ConsoleConnection connection =
        ConnectToConsole(ConsoleDirectory{(temp_.path() / "c").string(), geteuid()}, 2);
    EXPECT_EQ(connection.outcome, ConsoleConnection::Outcome::kConnected);
    EXPECT_EQ(console_.keyboard().ReadKey(), "");  // the door's pass takes the client
    Received(connection.fd);                       // its hello and first frame
    const std::string hello = EncodeClientHello();
    EXPECT_EQ(send(connection.fd, hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
    return connection.fd;
  }

  testing::ScopedTempDir temp_;
  FakeKeyboard keyboard_;
  FakeRenderer renderer_;
  FakeCommandRunner commands_;
  SysopConsole console_{keyboard_, renderer_, commands_};
};

// Unpublished, the layers are the door's own keyboard, renderer and shell.
TEST_F(SysopConsoleTest, UntilPublishedEverythingPassesThrough) {
  keyboard_.Press("x");
  EXPECT_EQ(console_.keyboard().ReadKey(), "x");
  EXPECT_EQ(console_.keyboard().Fd(), keyboard_.Fd());
  console_.renderer().Present(Screen());
  console_.renderer().Suspend();
  EXPECT_EQ(console_.commands().RunShell(), 0);
  console_.renderer().Resume();
  console_.renderer().Beep();
  console_.renderer().Shutdown();
  EXPECT_EQ(renderer_.presents, 1);
  EXPECT_EQ(renderer_.suspends, 1);
  EXPECT_EQ(renderer_.resumes, 1);
  EXPECT_EQ(renderer_.beeps, 1);
  EXPECT_EQ(renderer_.shutdowns, 1);
  EXPECT_EQ(commands_.shells, 1);
}

TEST_F(SysopConsoleTest, TheControllersKeysAreLocalKeysAndItsShellRunsOnItsTerminal) {
  ASSERT_EQ(Publish((temp_.path() / "c").string()), "");
  const int sysop = AttachController();
  const std::string f5 = EncodeKey(kF5);
  ASSERT_EQ(send(sysop, f5.data(), f5.size(), 0), static_cast<ssize_t>(f5.size()));
  EXPECT_EQ(console_.keyboard().ReadKey(), kF5);

  // The shell asked for from the client: the door's terminal stays the
  // door's, the client is told to run it and says when it is back.
  const std::string done = EncodeShellDone(0);
  ASSERT_EQ(send(sysop, done.data(), done.size(), 0), static_cast<ssize_t>(done.size()));
  console_.renderer().Suspend();
  EXPECT_EQ(console_.commands().RunShell(), 0);
  console_.renderer().Resume();
  EXPECT_EQ(renderer_.suspends, 0);
  EXPECT_EQ(renderer_.resumes, 0);
  EXPECT_EQ(commands_.shells, 0);
  EXPECT_EQ(Received(sysop), std::vector{DoorMessage::Kind::kShellRequest});

  // The same key on the local keyboard: the shell runs where the door runs.
  keyboard_.Press(kF5);
  EXPECT_EQ(console_.keyboard().ReadKey(), kF5);
  console_.renderer().Suspend();
  console_.commands().RunShell();
  console_.renderer().Resume();
  EXPECT_EQ(renderer_.suspends, 1);
  EXPECT_EQ(commands_.shells, 1);
  EXPECT_TRUE(Received(sysop).empty());

  // What the door shows and beeps reaches the client too.
  Screen().Print("changed");
  console_.renderer().Present(Screen());
  console_.renderer().Beep();
  EXPECT_EQ(Received(sysop), (std::vector{DoorMessage::Kind::kFrame, DoorMessage::Kind::kBeep}));
  close(sysop);

  // The door's end takes the socket away.
  console_.renderer().Shutdown();
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(ConsoleSocketPath((temp_.path() / "c").string(), 2))));
}

// The door's own keyboard on a pipe, with a key waiting in it.
class PipeKeyboard : public Keyboard {
 public:
  PipeKeyboard() {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], "k", 1), 1);
  }
  ~PipeKeyboard() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string ReadKey() override { return {}; }
  int Fd() const override { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

bool Readable(int fd) {
  pollfd polled{fd, POLLIN, 0};
  return fd >= 0 && poll(&polled, 1, 0) > 0;
}

// While a command runs, the console is one of the wait's companions: it
// wakes the wait only for its clients (never for the door's keyboard), serves
// them, and keeps the controller's keys for after the command.
TEST_F(SysopConsoleTest, TheConsoleServesItsClientsWhileACommandRuns) {
  PipeKeyboard door_keyboard;
  SysopConsole console(door_keyboard, renderer_, commands_);
  const std::string directory = (temp_.path() / "c").string();
  ASSERT_EQ(console.Publish(ConsoleDirectory{directory, geteuid()},
                            ConsoleHello{"Gatepass StandAlone v4.0sa", 2, {}, "ANN LEE"}),
            "");
  ASSERT_TRUE(Readable(console.keyboard().Fd()));  // the door's key, at its prompt
  EXPECT_TRUE(platform::WaitCompanions().empty());

  int sysop = -1;
  commands_.on_run = [&](const std::string&) {
    EXPECT_EQ(platform::WaitCompanions().size(), 1u);
    if (platform::WaitCompanions().size() != 1) return 1;
    platform::WaitCompanion& console_companion = *platform::WaitCompanions().front();
    EXPECT_FALSE(Readable(console_companion.Fd())) << "the door's own key woke the wait";
    EXPECT_EQ(console_companion.NextServiceMs(), -1);
    // A sysop attaches during the transfer: it is taken and sees the screen.
    Screen().Print("IN TRANSFER");
    sysop = ConnectToConsole(ConsoleDirectory{directory, geteuid()}, 2).fd;
    EXPECT_TRUE(Readable(console_companion.Fd()));
    console_companion.Service(platform::MonotonicMs());
    EXPECT_GE(console_companion.NextServiceMs(), 0) << "its hello's time is not watched";
    EXPECT_EQ(Received(sysop), (std::vector{DoorMessage::Kind::kHello, DoorMessage::Kind::kFrame}));
    const std::string hello = EncodeClientHello();
    const std::string up = EncodeKey(std::string("\0\x48", 2));
    EXPECT_EQ(send(sysop, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    EXPECT_EQ(send(sysop, up.data(), up.size(), 0), static_cast<ssize_t>(up.size()));
    console_companion.Service(platform::MonotonicMs());
    EXPECT_FALSE(Readable(console_companion.Fd()));
    // What the door presents meanwhile reaches it.
    Screen().Print(" 12%");
    console.renderer().Present(Screen());
    EXPECT_EQ(Received(sysop), std::vector{DoorMessage::Kind::kFrame});
    return 0;
  };
  EXPECT_EQ(console.commands().Run("dsz", -1, -1), 0);
  EXPECT_TRUE(platform::WaitCompanions().empty());
  EXPECT_EQ(console.keyboard().ReadKey(), std::string("\0\x48", 2)) << "the key was lost";
  EXPECT_TRUE(Readable(console.keyboard().Fd())) << "the door's keyboard left its wait";
  close(sysop);
}

// A console that cannot be published is said once, and the door goes on
// with its own keyboard and screen.
TEST_F(SysopConsoleTest, WhyItCannotPublishIsSaidOnceOnStandardError) {
  const std::string said_path = (temp_.path() / "stderr").string();
  const int saved = dup(STDERR_FILENO);
  const int file = open(said_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  close(file);
  const std::string problem = Publish((temp_.path() / std::string(120, 'd')).string());
  console_.renderer().Shutdown();
  dup2(saved, STDERR_FILENO);
  close(saved);

  EXPECT_FALSE(problem.empty());
  std::ifstream in(said_path);
  std::stringstream said;
  said << in.rdbuf();
  EXPECT_EQ(said.str(),
            "gatepass: node 2's console cannot be published, the door runs without "
            "it: " +
                problem + "\n");
  keyboard_.Press("y");
  EXPECT_EQ(console_.keyboard().ReadKey(), "y");
}

}  // namespace
}  // namespace gatepass::console
