/*
 * Checks how a door opens its console socket and how a client reaches it, with real sockets,
 * owners and modes in a temporary directory. ListenOnConsole returns a descriptor or a problem
 * text and ConnectToConsole an outcome with one; the tests spoil one condition at a time, so that
 * a refusal can have only one cause. Cases with a second user fork a child that becomes nobody,
 * which needs root, and are skipped without it. The last test checks which directories the
 * environment leads both sides to.
 */
#include "src/console/console_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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

namespace gatepass::console {
namespace {

namespace fs = std::filesystem;

// Serves as user and as group id. The expected messages below also name this user "nobody", so the
// system's user list must agree.
constexpr uid_t kNobody = 65534;

// A socket left at `path` the way a killed door leaves it: bound, then closed.
void LeaveStaleSocket(const std::string& path) {
  // Closing a bound Unix socket does not remove its file, and listen is never called here, so what
  // stays behind is a path nobody answers on.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strcpy checks no length, so the path has to fit in sun_path together with its closing zero
  // byte.
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Runs `body` in a child as user nobody; returns its exit status.
int AsNobody(const std::function<int()>& body) {
  // A failed EXPECT in the child would not reach the parent's test result, so the body reports
  // through its return value, which becomes the exit status.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would no longer be allowed.
    // Status 99 tells this failure from the body's own results.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    // _exit runs no destructors, so the child does not clean up the temporary directory that the
    // parent still uses.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status and gives -1, which no caller takes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each member is built from the one before it, so their order matters. The console directory is
// only named here, not made: a test either lets ListenOnConsole make it or prepares it by hand.
class ConsoleSocketTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir temp_;
  ConsoleDirectory dir_{(temp_.path() / "console").string(), geteuid()};
  std::string path_ = ConsoleSocketPath(dir_.path, 3);
};

TEST_F(ConsoleSocketTest, MakesAPrivateDirectoryAndASocketOnlyItsUserMayUse) {
  ConsoleListener listener = ListenOnConsole(dir_, 3);
  ASSERT_EQ(listener.problem, "");
  struct stat made {};
  // lstat looks at the path itself, so a link to a suitable directory would not pass for one.
  ASSERT_EQ(lstat(dir_.path.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(path_.c_str(), &made), 0);
  EXPECT_TRUE(S_ISSOCK(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  EXPECT_EQ(made.st_uid, geteuid());
  EXPECT_NE(fcntl(listener.fd, F_GETFD) & FD_CLOEXEC, 0) << "a transfer driver would inherit it";

  // This connects although nobody calls accept: the kernel queues the connection on the listening
  // socket.
  ConsoleConnection client = ConnectToConsole(dir_, 3);
  EXPECT_EQ(client.outcome, ConsoleConnection::Outcome::kConnected) << client.problem;
  close(client.fd);
  CloseConsoleListener(listener);
  // Closing the listener also removes the socket's file, and a client then finds no door instead
  // of an error.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  EXPECT_EQ(ConnectToConsole(dir_, 3).outcome, ConsoleConnection::Outcome::kNoDoor);
}

// What a door before this one left at the socket's path.
TEST_F(ConsoleSocketTest, AStaleSocketOrALinkOfOursIsReplacedAnythingElseIsLeftAlone) {
  fs::create_directory(dir_.path);
  // The mode create_directory gives depends on the umask, so it is set outright; a directory open
  // to others would be refused before the socket is looked at.
  fs::permissions(dir_.path, fs::perms::owner_all, fs::perm_options::replace);

  LeaveStaleSocket(path_);
  EXPECT_EQ(ConnectToConsole(dir_, 3).outcome, ConsoleConnection::Outcome::kNoDoor);
  ConsoleListener replaced = ListenOnConsole(dir_, 3);
  EXPECT_EQ(replaced.problem, "");

  // The file looks the same as the stale one above. The difference is that a door now listens
  // behind it, so the second door must give up and leave it in place.
  ConsoleListener second = ListenOnConsole(dir_, 3);
  EXPECT_NE(second.problem.find("another door already publishes its console on " + path_),
            std::string::npos)
      << second.problem;
  EXPECT_EQ(ConnectToConsole(dir_, 3).outcome, ConsoleConnection::Outcome::kConnected)
      << "the live door lost its socket";
  CloseConsoleListener(replaced);

  // A link is removed, never followed: what it points at stays as it was.
  const std::string target = (temp_.path() / "target").string();
  std::ofstream(target) << "precious";
  fs::create_symlink(target, path_);
  ConsoleListener over_link = ListenOnConsole(dir_, 3);
  EXPECT_EQ(over_link.problem, "");
  EXPECT_EQ(temp_.Read("target"), "precious");
  // symlink_status does not follow links, so this shows that a socket has taken the link's place.
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path_)));
  CloseConsoleListener(over_link);

  // This works only because closing the listener above freed the path; a socket there could not be
  // opened as a file.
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
  // Only the socket changes owner. The directory stays ours and private, so the refusal can come
  // only from the socket's owner.
  ASSERT_EQ(lchown(path_.c_str(), kNobody, kNobody), 0);
  ConsoleListener listener = ListenOnConsole(dir_, 3);
  EXPECT_EQ(listener.fd, -1);
  EXPECT_NE(listener.problem.find(" belongs to user "), std::string::npos) << listener.problem;
  // The file must still be there and still be nobody's: neither removed nor replaced by a new
  // socket.
  struct stat left {};
  ASSERT_EQ(lstat(path_.c_str(), &left), 0);
  EXPECT_EQ(left.st_uid, kNobody);
}

TEST_F(ConsoleSocketTest, DirectoriesThatCannotHoldTheSocketAreReported) {
  // Too long a path for a socket address.
  const ConsoleDirectory deep{(temp_.path() / std::string(110, 'd')).string(), true};
  // The directory's name alone has 110 characters, so the path is over the limit however short the
  // temporary directory's own path is.
  EXPECT_NE(ListenOnConsole(deep, 3).problem.find("bytes long, more than the 107"),
            std::string::npos);

  // A directory others may enter, or a link to a good one, is not ours to
  // trust, whoever named it.
  fs::create_directory(dir_.path);
  // Mode 0711: others may pass through but not list or write, and even that is too much.
  fs::permissions(dir_.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  EXPECT_NE(ListenOnConsole(dir_, 3).problem.find("is not a private directory of"),
            std::string::npos);
  const ConsoleDirectory good{(temp_.path() / "good").string(), geteuid()};
  fs::create_directory(good.path);
  fs::permissions(good.path, fs::perms::owner_all, fs::perm_options::replace);
  // The link leads to a directory that is accepted under its own name a few lines down, so it is
  // refused for being a link and nothing else.
  const ConsoleDirectory link{(temp_.path() / "link").string(), geteuid()};
  fs::create_directory_symlink(good.path, link.path);
  EXPECT_NE(ListenOnConsole(link, 3).problem.find("is a symbolic link"), std::string::npos);
  EXPECT_EQ(ListenOnConsole(good, 3).problem, "");

  // The checks above have already run by now; without root only the rest is left out.
  if (geteuid() != 0) GTEST_SKIP() << "another user's directory needs root to make";
  const ConsoleDirectory taken{(temp_.path() / "taken").string(), geteuid()};
  fs::create_directory(taken.path);
  fs::permissions(taken.path, fs::perms::owner_all, fs::perm_options::replace);
  // The mode stays 0700, so the wrong owner is the only thing to object to.
  ASSERT_EQ(chown(taken.path.c_str(), kNobody, kNobody), 0);
  EXPECT_NE(ListenOnConsole(taken, 3).problem.find("(owner nobody (uid 65534), mode 0700)"),
            std::string::npos);

  // Its own directory that it may not write to.
  const std::string closed = (temp_.path() / "closed").string();
  fs::create_directory(closed);
  // Mode 0500 is private enough but does not allow a socket to be made. Root is not held back by
  // modes, so the attempt has to run as nobody.
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  ASSERT_EQ(chown(closed.c_str(), kNobody, kNobody), 0);
  // Nobody must be able to pass through the temporary directory, or the error would come from
  // there and not from the closed one.
  fs::permissions(temp_.path(), fs::perms::others_exec, fs::perm_options::add);
  const int status = AsNobody([&] {
    const ConsoleListener listener = ListenOnConsole(ConsoleDirectory{closed, kNobody}, 3);
    // Exit status 0 means both that there was no descriptor and that the reason given was the
    // right one.
    return listener.fd < 0 && listener.problem.find("Permission denied") != std::string::npos ? 0
                                                                                              : 1;
  });
  EXPECT_EQ(status, 0);
}

// Another user may neither connect to a door's socket nor make a client
// talk to a socket that is not its own.
TEST_F(ConsoleSocketTest, OnlyTheDoorsUserOrRootGetsThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "the second user needs root to become it";
  ConsoleListener listener = ListenOnConsole(dir_, 3);
  ASSERT_EQ(listener.problem, "");
  fs::permissions(temp_.path(), fs::perms::others_exec, fs::perm_options::add);
  const int refused = AsNobody([&] {
    // The child says the directory should be nobody's while it belongs to root, so the client
    // refuses before it gets to the socket.
    const ConsoleConnection connection = ConnectToConsole(ConsoleDirectory{dir_.path, kNobody}, 3);
    const bool named =
        connection.problem.find("is not a private directory of nobody") != std::string::npos;
    return connection.outcome == ConsoleConnection::Outcome::kRefused && named ? 0 : 1;
  });
  EXPECT_EQ(refused, 0);
  // Opens the directory to others, so that the child below can reach the socket and only the check
  // on the accepted connection is left.
  fs::permissions(dir_.path, fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);

  // With the socket's mode opened up, the door's own check still turns a
  // stranger away.
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  const int untrusted = AsNobody([&] {
    // A plain connect, because ConnectToConsole would turn the directory down first. Status 2
    // means that the connection itself failed.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
    return 0;
  });
  ASSERT_EQ(untrusted, 0);
  // The child has already exited, but its connection is still queued and can be accepted. Who it
  // was has to come from what the kernel recorded when it connected.
  const int accepted = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(PeerIsTrusted(accepted));
  close(accepted);
  // Made private again, or our own client would refuse the directory too.
  fs::permissions(dir_.path, fs::perms::owner_all, fs::perm_options::replace);
  ConsoleConnection ours = ConnectToConsole(dir_, 3);
  ASSERT_EQ(ours.outcome, ConsoleConnection::Outcome::kConnected);
  const int mine = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_TRUE(PeerIsTrusted(mine));
  close(mine);
  close(ours.fd);
  CloseConsoleListener(listener);
}

// A process of user nobody listening as a door on `node` in `directory`
// until the object goes; `chown_to` gives the socket another owner after.
class NobodysListener {
 public:
  // Returns once the child has answered through the pipe, so listening() is settled by then and a
  // test needs no sleep before it connects.
  NobodysListener(const ConsoleDirectory& directory, int node) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
      ConsoleListener listener = ListenOnConsole(directory, node);
      const char answer = listener.problem.empty() ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(98);
      // The listener lives as long as its process, so the child waits here until the destructor
      // kills it.
      pause();
      _exit(0);
    }
    // With the parent's copy of the writing end closed, a child that dies before it answers makes
    // read return 0. Otherwise the read would wait forever.
    close(ready[1]);
    char answer = 'n';
    listening_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~NobodysListener() {
    // child_ is still -1 when pipe or fork failed, and kill with -1 would signal every process the
    // user may signal.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      // Collects the dead child, so that it does not stay behind as a zombie.
      waitpid(child_, nullptr, 0);
    }
  }
  bool listening() const { return listening_; }

 private:
  pid_t child_ = -1;
  bool listening_ = false;
};

// Root's client trusts a console only when the directory, the socket and the
// door listening on it are all one user's: that of the directory it meant.
TEST_F(ConsoleSocketTest, RootsClientTrustsOnlyTheUserWhoseDirectoryItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's door needs root to start";
  fs::permissions(temp_.path(), fs::perms::others_exec, fs::perm_options::add);
  // Nobody's door in nobody's directory, where root's default one would be.
  const ConsoleDirectory nobodys{(temp_.path() / "gatepass-0").string(), kNobody};
  // mkdir runs as root, so the directory has to be handed to nobody before nobody's door can use
  // it.
  ASSERT_EQ(mkdir(nobodys.path.c_str(), 0700), 0);
  ASSERT_EQ(chown(nobodys.path.c_str(), kNobody, kNobody), 0);
  NobodysListener door(nobodys, 3);
  ASSERT_TRUE(door.listening());

  // Both cases name the same path and the same running door. Only the owner the client expects
  // differs, 0 or nobody, and that alone decides the outcome.
  struct Case {
    const char* what;
    ConsoleDirectory directory;
    ConsoleConnection::Outcome outcome;
    const char* said;
  } cases[] = {
      {"root's own directory, made by another user first", ConsoleDirectory{nobodys.path, 0},
       ConsoleConnection::Outcome::kRefused,
       "is not a private directory of root (uid 0) (owner nobody (uid 65534), mode 0700)"},
      {"that user's directory, for that user's door", nobodys,
       ConsoleConnection::Outcome::kConnected, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleConnection connection = ConnectToConsole(c.directory, 3);
    EXPECT_EQ(connection.outcome, c.outcome) << connection.problem;
    EXPECT_NE(connection.problem.find(c.said), std::string::npos) << connection.problem;
    if (connection.fd >= 0) close(connection.fd);
  }
  // Root's $GATEPASS_CONSOLE_DIR names that user's directory: that user's.
  {
    platform::ScopedEnvironment chosen("GATEPASS_CONSOLE_DIR", nobodys.path);
    // The size is asserted first because the next line reads element 0.
    ASSERT_EQ(ClientConsoleDirectories().size(), 1u);
    EXPECT_EQ(ClientConsoleDirectories()[0].owner, kNobody);
  }

  // In that user's directory, a socket of another user, and a door of
  // another user behind that user's socket.
  const std::string socket_path = ConsoleSocketPath(nobodys.path, 4);
  ConsoleListener roots = ListenOnConsole(ConsoleDirectory{nobodys.path, 0}, 4);
  EXPECT_NE(roots.problem.find("is not a private directory of root"), std::string::npos);
  fs::permissions(nobodys.path, fs::perms::owner_all, fs::perm_options::replace);
  // A door refuses a directory that is not its user's, so root's socket gets into nobody's
  // directory by a detour: root takes the directory over, listens, and gives it back.
  ASSERT_EQ(chown(nobodys.path.c_str(), 0, 0), 0);
  roots = ListenOnConsole(ConsoleDirectory{nobodys.path, 0}, 4);
  ASSERT_EQ(roots.problem, "");
  ASSERT_EQ(chown(nobodys.path.c_str(), kNobody, kNobody), 0);
  // The directory is in order again for this client, so the refusal comes from the socket file,
  // which is still root's.
  ConsoleConnection connection = ConnectToConsole(nobodys, 4);
  EXPECT_EQ(connection.outcome, ConsoleConnection::Outcome::kRefused);
  EXPECT_NE(connection.problem.find("belongs to user root (uid 0), not to nobody"),
            std::string::npos)
      << connection.problem;
  // Now the file is nobody's too, but chown does not change who listens behind it. Only a check of
  // the process at the other end can tell.
  ASSERT_EQ(lchown(socket_path.c_str(), kNobody, kNobody), 0);
  connection = ConnectToConsole(nobodys, 4);
  EXPECT_EQ(connection.outcome, ConsoleConnection::Outcome::kRefused);
  EXPECT_NE(connection.problem.find("runs as user root (uid 0), not as nobody"), std::string::npos)
      << connection.problem;
  CloseConsoleListener(roots);
}

TEST(ConsoleDirectories, TheDoorPublishesWhereTheClientLooks) {
  const std::string tmp = "/tmp/gatepass-" + std::to_string(geteuid());
  // A chosen directory is the only one for both sides. Without it the door takes the runtime
  // directory when there is one, and the client tries that first and then the one under /tmp,
  // where a door without a runtime directory publishes.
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
    // Both variables are set for every case, so the environment the tests are started in has no
    // influence.
    platform::ScopedEnvironment chosen("GATEPASS_CONSOLE_DIR", c.chosen ? c.chosen : "");
    platform::ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime : "");
    EXPECT_EQ(DoorConsoleDirectory().path, c.door);
    EXPECT_EQ(DoorConsoleDirectory().owner, geteuid());
    std::vector<std::string> looked;
    for (const ConsoleDirectory& d : ClientConsoleDirectories()) {
      looked.push_back(d.path);
      EXPECT_EQ(d.owner, geteuid()) << d.path;
    }
    // The vectors are compared in order, so the order in which the client looks is checked as
    // well.
    EXPECT_EQ(looked, c.client);
  }
}

}  // namespace
}  // namespace gatepass::console
