#include "src/platform/console_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "src/platform/process.h"
#include "tests/support/fakes.h"

namespace gatepass::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A socket left at `path` the way a killed door leaves it: bound, then closed.
void LeaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Runs `body` in a child as user nobody; returns its exit status.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConsoleSocketTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir temp_;
  ConsoleDirectory dir_{(temp_.path() / "console").string(), true};
  std::string path_ = ConsoleSocketPath(dir_.path, 3);
};

TEST_F(ConsoleSocketTest, MakesAPrivateDirectoryAndASocketOnlyItsUserMayUse) {
  ConsoleListener listener = ListenOnConsole(dir_, 3);
  ASSERT_EQ(listener.problem, "");
  struct stat made {};
  ASSERT_EQ(lstat(dir_.path.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(path_.c_str(), &made), 0);
  EXPECT_TRUE(S_ISSOCK(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  EXPECT_EQ(made.st_uid, geteuid());
  EXPECT_NE(fcntl(listener.fd, F_GETFD) & FD_CLOEXEC, 0) << "a transfer driver would inherit it";

  ConsoleConnection client = ConnectToConsole(path_);
  EXPECT_EQ(client.outcome, ConsoleConnection::Outcome::kConnected) << client.problem;
  close(client.fd);
  CloseConsoleListener(listener);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  EXPECT_EQ(ConnectToConsole(path_).outcome, ConsoleConnection::Outcome::kNoDoor);
}

// What a door before this one left at the socket's path.
TEST_F(ConsoleSocketTest, AStaleSocketOrALinkOfOursIsReplacedAnythingElseIsLeftAlone) {
  fs::create_directory(dir_.path);
  fs::permissions(dir_.path, fs::perms::owner_all, fs::perm_options::replace);

  LeaveStaleSocket(path_);
  EXPECT_EQ(ConnectToConsole(path_).outcome, ConsoleConnection::Outcome::kNoDoor);
  ConsoleListener replaced = ListenOnConsole(dir_, 3);
  EXPECT_EQ(replaced.problem, "");

  ConsoleListener second = ListenOnConsole(dir_, 3);
  EXPECT_NE(second.problem.find("another door already publishes its console on " + path_),
            std::string::npos)
      << second.problem;
  EXPECT_EQ(ConnectToConsole(path_).outcome, ConsoleConnection::Outcome::kConnected)
      << "the live door lost its socket";
  CloseConsoleListener(replaced);

  // A link is removed, never followed: what it points at stays as it was.
  const std::string target = (temp_.path() / "target").string();
  std::ofstream(target) << "precious";
  fs::create_symlink(target, path_);
  ConsoleListener over_link = ListenOnConsole(dir_, 3);
  EXPECT_EQ(over_link.problem, "");
  EXPECT_EQ(temp_.Read("target"), "precious");
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path_)));
  CloseConsoleListener(over_link);

  std::ofstream(path_) << "a file";
  ConsoleListener over_file = ListenOnConsole(dir_, 3);
  EXPECT_NE(over_file.problem.find("is not a socket and is left alone"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(path_));
}

TEST_F(ConsoleSocketTest, AnotherUsersStaleSocketIsNeverRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "making a socket of another user needs root";
  fs::create_directory(dir_.path);
  fs::permissions(dir_.path, fs::perms::owner_all, fs::perm_options::replace);
  LeaveStaleSocket(path_);
  ASSERT_EQ(lchown(path_.c_str(), kNobody, kNobody), 0);
  ConsoleListener listener = ListenOnConsole(dir_, 3);
  EXPECT_EQ(listener.fd, -1);
  EXPECT_NE(listener.problem.find(" belongs to user "), std::string::npos) << listener.problem;
  struct stat left {};
  ASSERT_EQ(lstat(path_.c_str(), &left), 0);
  EXPECT_EQ(left.st_uid, kNobody);
}

TEST_F(ConsoleSocketTest, DirectoriesThatCannotHoldTheSocketAreReported) {
  // Too long a path for a socket address.
  const ConsoleDirectory deep{(temp_.path() / std::string(110, 'd')).string(), true};
  EXPECT_NE(ListenOnConsole(deep, 3).problem.find("bytes long, more than the 107"),
            std::string::npos);

  // A private directory others may enter is not ours to trust.
  fs::create_directory(dir_.path);
  fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  EXPECT_NE(ListenOnConsole(dir_, 3).problem.find("is not a private directory of this user"),
            std::string::npos);
  // The sysop's own choice of directory is used as it is.
  const ConsoleListener chosen = ListenOnConsole(ConsoleDirectory{dir_.path, false}, 3);
  EXPECT_EQ(chosen.problem, "");

  if (geteuid() != 0) GTEST_SKIP() << "the unwritable directory is checked as another user";
  const std::string closed = (temp_.path() / "closed").string();
  fs::create_directory(closed);
  fs::permissions(closed,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::permissions(temp_.path(), fs::perms::others_exec, fs::perm_options::add);
  const int status = AsNobody([&] {
    const ConsoleListener listener = ListenOnConsole(ConsoleDirectory{closed, false}, 3);
    return listener.fd < 0 && listener.problem.find("Permission denied") != std::string::npos ? 0
                                                                                              : 1;
  });
  EXPECT_EQ(status, 0);
}

// Another user may neither connect to a door's socket nor make a client
// talk to a socket that is not its own.
TEST_F(ConsoleSocketTest, OnlyTheDoorsUserOrRootGetsThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "the second user needs root to become it";
  ConsoleListener listener = ListenOnConsole(ConsoleDirectory{dir_.path, false}, 3);
  ASSERT_EQ(listener.problem, "");
  fs::permissions(temp_.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_.path, fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  const int refused = AsNobody([&] {
    const ConsoleConnection connection = ConnectToConsole(path_);
    const bool named =
        connection.problem.find("belongs to user root (uid 0), not to") != std::string::npos;
    return connection.outcome == ConsoleConnection::Outcome::kRefused && named ? 0 : 1;
  });
  EXPECT_EQ(refused, 0);

  // With the socket's mode opened up, the door's own check still turns a
  // stranger away.
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  const int untrusted = AsNobody([&] {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
    return 0;
  });
  ASSERT_EQ(untrusted, 0);
  const int accepted = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(PeerIsTrusted(accepted));
  close(accepted);
  ConsoleConnection ours = ConnectToConsole(path_);
  ASSERT_EQ(ours.outcome, ConsoleConnection::Outcome::kConnected);
  const int mine = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_TRUE(PeerIsTrusted(mine));
  close(mine);
  close(ours.fd);
  CloseConsoleListener(listener);
}

TEST(ConsoleDirectories, TheDoorPublishesWhereTheClientLooks) {
  const std::string tmp = "/tmp/gatepass-" + std::to_string(geteuid());
  struct Case {
    const char* chosen;
    const char* runtime;
    std::string door;
    std::vector<std::string> client;
  } cases[] = {
      {"/srv/bbs/console", "/run/user/7", "/srv/bbs/console", {"/srv/bbs/console"}},
      {nullptr, "/run/user/7", "/run/user/7/gatepass", {"/run/user/7/gatepass", tmp}},
      {nullptr, nullptr, tmp, {tmp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door);
    ScopedEnvironment chosen("GATEPASS_CONSOLE_DIR", c.chosen ? c.chosen : "");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime : "");
    EXPECT_EQ(DoorConsoleDirectory().path, c.door);
    EXPECT_EQ(DoorConsoleDirectory().private_dir, c.chosen == nullptr);
    std::vector<std::string> looked;
    for (const ConsoleDirectory& d : ClientConsoleDirectories()) looked.push_back(d.path);
    EXPECT_EQ(looked, c.client);
  }
}

}  // namespace
}  // namespace gatepass::platform
