#include "src/console/sysop_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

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
