#include "src/platform/commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "src/platform/process.h"

namespace gatepass::platform {

namespace {

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// In the child, before exec: the dispositions the door changed for itself
// (SIGPIPE ignored, SIGINT and SIGQUIT while it waits) go back to default.
void ResetChildSignals() {
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Sets the descriptor to blocking (programs such as sz expect it) and puts its
// flags back when done; O_NONBLOCK belongs to the open file, which the child
// shares with the door.
class BlockingWhileChildRuns {
 public:
  explicit BlockingWhileChildRuns(int fd) : fd_(fd) {
    if (fd_ >= 0) flags_ = fcntl(fd_, F_GETFL);
    if (flags_ >= 0 && (flags_ & O_NONBLOCK)) fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK);
  }
  ~BlockingWhileChildRuns() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  BlockingWhileChildRuns(const BlockingWhileChildRuns&) = delete;
  BlockingWhileChildRuns& operator=(const BlockingWhileChildRuns&) = delete;

 private:
  int fd_;
  int flags_ = -1;
};

// Like system(), the door ignores the terminal's interrupt and quit keys while
// it waits: they are meant for the child.
class IgnoreInterruptsWhileWaiting {
 public:
  IgnoreInterruptsWhileWaiting() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreInterruptsWhileWaiting() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreInterruptsWhileWaiting(const IgnoreInterruptsWhileWaiting&) = delete;
  IgnoreInterruptsWhileWaiting& operator=(const IgnoreInterruptsWhileWaiting&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Forks, lets `prepare` set up the child's descriptors, then tries each program
// of `programs` in turn. Waits for the child; returns its exit status (128 +
// signal when killed), or -1 when nothing could be started. An exec failure is
// told through a close-on-exec pipe, so a program that runs and exits 127 is
// still a status, not a failure to start.
template <class Prepare>
int SpawnAndWait(const std::vector<std::vector<std::string>>& programs, Prepare prepare) {
  // Everything the child needs is built before the fork: after it, the child
  // only calls what is safe there.
  std::vector<std::vector<char*>> argvs;
  for (const auto& program : programs) {
    std::vector<char*>& argv = argvs.emplace_back();
    for (const std::string& arg : program) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  IgnoreInterruptsWhileWaiting ignore_interrupts;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ResetChildSignals();
    if (prepare()) {
      for (auto& argv : argvs) execv(argv[0], argv.data());
    }
    char failed = 1;
    [[maybe_unused]] ssize_t ignored = write(report[1], &failed, 1);
    _exit(127);
  }
  close(report[1]);
  char failed = 0;
  ssize_t n;
  do {
    n = read(report[0], &failed, 1);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (n == 1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int SystemCommandRunner::Run(const std::string& command_line, int in_fd, int out_fd) {
  // Standard error reaches the sysop only when it is a terminal of its own;
  // on the caller's line it would corrupt the transfer.
  bool keep_stderr = isatty(STDERR_FILENO) && !(in_fd >= 0 && SameFile(STDERR_FILENO, in_fd)) &&
                     !(out_fd >= 0 && SameFile(STDERR_FILENO, out_fd));
  BlockingWhileChildRuns in_blocking(in_fd);
  BlockingWhileChildRuns out_blocking(out_fd);
  auto prepare = [&]() {
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Copies above the standard three first, so that moving one into place
    // cannot overwrite the other (the line may itself be descriptor 0 or 1).
    int in_copy = fcntl(in_fd >= 0 ? in_fd : null_fd, F_DUPFD_CLOEXEC, 3);
    int out_copy = fcntl(out_fd >= 0 ? out_fd : null_fd, F_DUPFD_CLOEXEC, 3);
    if (in_copy < 0 || out_copy < 0) return false;
    if (dup2(in_copy, STDIN_FILENO) < 0 || dup2(out_copy, STDOUT_FILENO) < 0) return false;
    if (!keep_stderr && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    return true;
  };
  return SpawnAndWait({{"/bin/sh", "-c", command_line}}, prepare);
}

int SystemCommandRunner::RunShell() {
  std::vector<std::vector<std::string>> programs;
  std::string shell = GetEnv("SHELL");
  if (!shell.empty()) programs.push_back({shell, "-i"});
  programs.push_back({"/bin/sh", "-i"});
  return SpawnAndWait(programs, [] { return true; });
}

}  // namespace gatepass::platform
