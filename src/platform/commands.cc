#include "src/platform/commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/platform/process_table.h"
#include "src/platform/setup_probes.h"
#include "src/platform/standard_error.h"
#include "src/platform/wait_companion.h"

namespace gatepass::platform {

std::string ShellQuoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

namespace {

// In the child, before exec: the dispositions the door changed for itself
// (SIGPIPE and SIGXFSZ ignored, SIGINT and SIGQUIT while it waits, its hang-up
// and kill handlers) go back to default.
void ResetChildSignals() {
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// How often the wait looks at a modem's carrier line. When the line goes, a
// command that is finishing anyway (the receiver hung up right after the last
// acknowledgement) gets a moment to end by itself; then it is told with a
// hang-up, and killed when it has not ended within the grace. A hang-up or
// kill passed down by the program that ran us skips the moment and halves the
// grace, so that our own grace, which started later, still ends inside the
// one that program gave us.
constexpr int kWatchSliceMs = 250;
constexpr int kSettleMs = 500;
constexpr int kHangupGraceMs = 500;
// A kill from the board may be followed by its SIGKILL within a quarter of a
// second (Maximus NG waits 250 ms): the command then gets a tenth of a second,
// its group none, so that the door's write-back still comes first.
constexpr int kKillGraceMs = 100;
// After a hang-up, how long the rest of the child's group may take once the
// child itself has ended: the shell that ran the driver ends at once on the
// hang-up, while the driver first ends its sender and logs the lost line.
constexpr int kGroupGraceMs = 1200;
constexpr int kGroupPollMs = 20;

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
// the sysop's shell runs: they are meant for the shell, which shares the
// door's process group. A transfer runs in a group of its own, so these keys
// never reach the door then, and an interrupt from outside is a kill.
class IgnoreInterruptsWhileWaiting {
 public:
  explicit IgnoreInterruptsWhileWaiting(bool active) : active_(active) {
    if (!active_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreInterruptsWhileWaiting() {
    if (!active_) return;
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreInterruptsWhileWaiting(const IgnoreInterruptsWhileWaiting&) = delete;
  IgnoreInterruptsWhileWaiting& operator=(const IgnoreInterruptsWhileWaiting&) = delete;

 private:
  bool active_;
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

volatile sig_atomic_t g_hangup_while_waiting = 0;
// Kills (SIGTERM, and SIGINT and SIGQUIT during a transfer) by signal.
volatile sig_atomic_t g_kills_while_waiting[3] = {0, 0, 0};
constexpr std::array<int, 3> kKillSignals = {SIGTERM, SIGINT, SIGQUIT};

void OnSignalWhileWaiting(int sig) {
  if (sig == SIGHUP) {
    g_hangup_while_waiting = 1;
    return;
  }
  for (size_t i = 0; i < kKillSignals.size(); ++i) {
    if (kKillSignals[i] == sig) g_kills_while_waiting[i] = g_kills_while_waiting[i] + 1;
  }
}

int KillsWhileWaiting() {
  int kills = 0;
  for (size_t i = 0; i < kKillSignals.size(); ++i) kills += g_kills_while_waiting[i];
  return kills;
}

// While the door waits, a hang-up (SIGHUP) or a kill is noted instead of
// acted on at once, so that the child is ended first and never left behind.
// Afterwards the door's own handling gets the signal: each kill is delivered
// again (a first one ends the door as a hang-up, a second at once); a hang-up
// too when the door has a handler for it (the carrier watch). A signal the
// program ignores stays ignored.
class NoteSignalsWhileWaiting {
 public:
  explicit NoteSignalsWhileWaiting(bool interrupts_are_kills) {
    g_hangup_while_waiting = 0;
    for (auto& kills : g_kills_while_waiting) kills = 0;
    struct sigaction note {};
    note.sa_handler = OnSignalWhileWaiting;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
      noted_[i] = interrupts_are_kills || (kSignals[i] != SIGINT && kSignals[i] != SIGQUIT);
      if (!noted_[i]) continue;
      sigaction(kSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &note, nullptr);
    }
  }
  ~NoteSignalsWhileWaiting() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (noted_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }
    const bool hangup = g_hangup_while_waiting != 0;
    int kills[3];
    for (size_t i = 0; i < kKillSignals.size(); ++i) {
      kills[i] = g_kills_while_waiting[i];
      g_kills_while_waiting[i] = 0;
    }
    g_hangup_while_waiting = 0;
    if (hangup && old_[0].sa_handler != SIG_DFL) raise(SIGHUP);
    // Two are enough: the first asks for the door's end, the second ends it.
    for (size_t i = 0; i < kKillSignals.size(); ++i) {
      for (int n = 0; n < std::min(kills[i], 2); ++n) raise(kKillSignals[i]);
    }
  }
  NoteSignalsWhileWaiting(const NoteSignalsWhileWaiting&) = delete;
  NoteSignalsWhileWaiting& operator=(const NoteSignalsWhileWaiting&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
  std::array<struct sigaction, 4> old_{};
  std::array<bool, 4> noted_{};
};

// The controlling terminal when the door holds its foreground (the caller's
// line in stdio mode, or the sysop's terminal); -1 otherwise. A child in a
// process group of its own must be given the foreground, or it would be
// stopped the moment it reads or sets up the terminal.
int ForegroundTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Hands the terminal's foreground to `group` without being stopped for it.
void GiveForeground(int tty, pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(tty, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// What the wait watches besides the child: the caller's line, whose hang-up
// ends the command, and whether the child leads a process group of its own.
struct Watch {
  int in_fd = -1;
  int out_fd = -1;
  bool own_group = false;
  // The read end of the child's standard error (-1 when the child has
  // nothing as its standard error), what arrives on it, and whether it is
  // passed on to the door's own standard error too.
  int error_pipe = -1;
  std::string* errors = nullptr;
  bool pass_on = false;
  // Whether a child in a group of its own is given the terminal's foreground.
  bool takes_terminal = true;
};

// How much of a command's standard error is kept for the sysop: the end,
// where a program says why it stopped.
constexpr size_t kKeptErrorBytes = 4096;

// What a child wrote on its standard error: kept, and passed on to the door's
// own as it arrives when `watch` says so (never to the caller's line:
// standard_error.h checks). Returns false once the child's side is closed.
bool PassOnChildErrors(int pipe_fd, const Watch& watch) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(pipe_fd, chunk, sizeof chunk);
    if (n > 0) {
      const std::string_view text(chunk, static_cast<size_t>(n));
      if (watch.pass_on) PassOnStandardError(text);
      if (watch.errors) {
        watch.errors->append(text);
        if (watch.errors->size() > kKeptErrorBytes) {
          watch.errors->erase(0, watch.errors->size() - kKeptErrorBytes);
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool CarrierUp(int fd, bool& has_modem_lines) {
  int lines = 0;
  has_modem_lines = fd >= 0 && ioctl(fd, TIOCMGET, &lines) == 0;
  return !has_modem_lines || (lines & TIOCM_CD) != 0;
}

void SignalChild(pid_t pid, bool own_group, int sig) {
  if (own_group) {
    kill(-pid, sig);
  } else {
    kill(pid, sig);
  }
}

// True while a process other than `except` (and other than a zombie) belongs
// to process group `group`.
bool GroupHasOthers(pid_t group, pid_t except) {
  bool found = false;
  ForEachProcess([&](const ProcessEntry& p) {
    found = p.pid != except && p.group == group && p.state != 'Z';
    return found;
  });
  return found;
}

// How long a told child may take to end: a kill passed down gets the least,
// a hang-up passed down half the grace, one the door saw itself all of it.
int GraceMs(int noted) {
  if (noted == SIGTERM) return kKillGraceMs;
  return noted != 0 ? kHangupGraceMs / 2 : kHangupGraceMs;
}

// What the wait did: whether the child was told of a hang-up or kill (and
// when its group's grace ends), or killed outright.
struct WaitOutcome {
  bool told = false;
  bool killed = false;
  bool kill_passed_down = false;  // told because the door itself was killed
  int64_t group_deadline = 0;
};

// Waits until the child has ended, without reaping it. When the line hangs up
// (a hang-up or reset of the far side, the modem's carrier gone, a SIGHUP) or
// the door is killed, the child is told (SIGHUP for a hang-up, SIGTERM for a
// kill) and killed when it has not ended within the grace; a transfer on a
// dead line can take minutes to give up by itself, and the door must not wait
// for it.
WaitOutcome WaitWatchingTheLine(pid_t pid, const Watch& watch) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool modem_in = false;
  const bool carrier_at_start = CarrierUp(watch.in_fd, modem_in);
  enum { kWatching, kSettling, kTold, kKilled } phase = kWatching;
  int error_pipe = watch.error_pipe;
  int64_t deadline = 0;
  WaitOutcome outcome;
  // A copy: a companion's Service may not install or remove companions.
  const std::vector<WaitCompanion*> companions = WaitCompanions();
  for (WaitCompanion* companion : companions) companion->CommandStarted(pid);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;  // not our child any more: nothing to wait for
    }
    if (info.si_pid == pid) break;

    std::vector<pollfd> polled = {
        {pidfd, POLLIN, 0}, {-1, POLLRDHUP, 0}, {-1, 0, 0}, {error_pipe, POLLIN, 0}};
    AddCompanionFds(companions, polled);
    if (phase == kWatching) {
      // Only hang-up conditions are asked for: the child's data is never read.
      polled[1].fd = watch.in_fd;
      if (watch.out_fd != watch.in_fd) polled[2].fd = watch.out_fd;
    }
    int timeout = kWatchSliceMs;
    // A kill or hang-up noted before this look is acted on at once.
    if (phase == kWatching &&
        (KillsWhileWaiting() > 0 || EndRequested() || g_hangup_while_waiting)) {
      timeout = 0;
    }
    if (phase == kSettling || phase == kTold) {
      timeout = static_cast<int>(std::clamp<int64_t>(deadline - MonotonicMs(), 0, kWatchSliceMs));
    }
    // The companions' own times shorten the slice, never lengthen it.
    const int64_t companion_due = EarliestCompanionService(companions, -1);
    if (companion_due >= 0) {
      timeout = static_cast<int>(std::clamp<int64_t>(companion_due - MonotonicMs(), 0, timeout));
    }
    const int ready = poll(polled.data(), polled.size(), timeout);
    if (ready < 0) {
      for (pollfd& entry : polled) entry.revents = 0;  // EINTR: nothing is ready
    }
    if (ready > 0 && polled[3].revents != 0 && !PassOnChildErrors(error_pipe, watch))
      error_pipe = -1;
    ServeCompanions(companions, polled.data() + 4, MonotonicMs());

    // A kill noted here, or one that asked for the door's end before the
    // command started, ends the command as a hang-up passed down does; a
    // second kill ends it at once.
    const int kills = KillsWhileWaiting() + (EndRequested() ? 1 : 0);
    const int noted = kills > 0 ? SIGTERM : (g_hangup_while_waiting ? SIGHUP : 0);
    bool gone = LineHangupRaised();
    if (ready > 0) {
      for (int i = 1; i < 3; ++i) {
        if (polled[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) gone = true;
      }
    }
    if (phase == kWatching && modem_in && carrier_at_start) {
      bool still_modem = false;
      if (!CarrierUp(watch.in_fd, still_modem)) gone = true;
    }
    const int64_t now = MonotonicMs();
    if (phase == kWatching && gone && noted == 0) {
      phase = kSettling;
      deadline = now + kSettleMs;
    }
    if ((phase == kWatching || phase == kSettling) &&
        (noted != 0 || (phase == kSettling && now >= deadline))) {
      SignalChild(pid, watch.own_group, noted == SIGTERM ? SIGTERM : SIGHUP);
      phase = kTold;
      outcome.told = true;
      outcome.group_deadline = now + kGroupGraceMs;
      deadline = now + GraceMs(noted);
    }
    if (phase == kTold && noted != 0) deadline = std::min(deadline, now + GraceMs(noted));
    if (noted == SIGTERM) outcome.kill_passed_down = true;
    if (phase != kKilled && (kills >= 2 || (phase == kTold && now >= deadline))) {
      SignalChild(pid, watch.own_group, SIGKILL);
      phase = kKilled;
      outcome.killed = true;
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (error_pipe >= 0) PassOnChildErrors(error_pipe, watch);
  for (WaitCompanion* companion : companions) companion->CommandEnded();
  return outcome;
}

bool g_adopting_orphans = false;

// This process's children other than the command just reaped: what its
// commands left behind, adopted. Each is ended with its whole group and
// reaped; what they in turn leave comes here too, and is ended on the next
// round.
void EndAdoptedOrphans() {
  const pid_t self = getpid();
  for (int round = 0; round < 8; ++round) {
    std::vector<ProcessEntry> orphans;
    ForEachProcess([&](const ProcessEntry& p) {
      if (p.parent == self) orphans.push_back(p);
      return false;
    });
    if (orphans.empty()) return;
    for (const ProcessEntry& orphan : orphans) {
      if (orphan.group > 1 && orphan.group != getpgrp()) kill(-orphan.group, SIGKILL);
      kill(orphan.pid, SIGKILL);
      while (waitpid(orphan.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

// After a hang-up the child may end before the rest of its group: the driver
// must get its moment to log the lost line before anything is killed.
void LetTheGroupEnd(pid_t group, const WaitOutcome& outcome) {
  if (!outcome.told || outcome.killed || outcome.kill_passed_down) return;
  while (GroupHasOthers(group, group) && MonotonicMs() < outcome.group_deadline &&
         KillsWhileWaiting() < 2) {
    poll(nullptr, 0, kGroupPollMs);
  }
}

// Forks, lets `prepare` set up the child's descriptors, then tries each program
// of `programs` in turn. Waits for the child (see WaitWatchingTheLine); returns
// its exit status (128 + signal when killed), or -1 when nothing could be
// started. An exec failure is told through a close-on-exec pipe, so a program
// that runs and exits 127 is still a status, not a failure to start. In a
// process group of its own the child and whatever it started are ended
// together, and nothing it left running outlives the wait.
template <class Prepare>
int SpawnAndWait(const std::vector<std::vector<std::string>>& programs, const Watch& watch,
                 Prepare prepare) {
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
  NoteSignalsWhileWaiting note_signals(watch.own_group);
  IgnoreInterruptsWhileWaiting ignore_interrupts(!watch.own_group);
  const int tty = watch.own_group && watch.takes_terminal ? ForegroundTerminal() : -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    if (tty >= 0) close(tty);
    return -1;
  }
  if (pid == 0) {
    ResetChildSignals();
    if (watch.own_group) {
      setpgid(0, 0);
      if (tty >= 0) GiveForeground(tty, getpid());
    }
    if (prepare()) {
      for (auto& argv : argvs) execv(argv[0], argv.data());
    }
    char failed = 1;
    [[maybe_unused]] ssize_t ignored = write(report[1], &failed, 1);
    _exit(127);
  }
  if (watch.own_group) {
    // Both sides set the group, so that it exists whichever runs first.
    setpgid(pid, pid);
    if (tty >= 0) GiveForeground(tty, pid);
  }
  close(report[1]);
  char failed = 0;
  ssize_t n;
  do {
    n = read(report[0], &failed, 1);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  WaitOutcome outcome;
  {
    // While the child has the terminal's foreground the door is in the
    // background of it, yet its wait companions draw the sysop's screen
    // there: with SIGTTOU held back the kernel lets those writes through
    // instead of stopping the door (a terminal set to `stty tostop`).
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    if (tty >= 0) sigprocmask(SIG_BLOCK, &ttou, &old);
    outcome = WaitWatchingTheLine(pid, watch);
    if (tty >= 0) sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  // The child has ended but is not reaped yet, so its group id cannot have
  // gone to anyone else: whatever it left running ends with it.
  if (watch.own_group) {
    LetTheGroupEnd(pid, outcome);
    kill(-pid, SIGKILL);
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (tty >= 0) {
    GiveForeground(tty, getpgrp());
    close(tty);
  }
  if (reaped != pid || n == 1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

void AdoptCommandOrphans() { g_adopting_orphans = true; }

int SystemCommandRunner::Run(const std::string& command_line, int in_fd, int out_fd) {
  // Standard error reaches the sysop only when it is a terminal of its own;
  // on the caller's line it would corrupt the transfer.
  const bool stderr_is_line = SameFileOrDevice(STDERR_FILENO, in_fd) ||
                              SameFileOrDevice(STDERR_FILENO, out_fd) ||
                              StandardErrorIsCallersLine();
  // A headless door's standard error is the board's log, whatever it is on.
  const bool stderr_is_terminal =
      !ReadHeadlessSetting().headless && isatty(STDERR_FILENO) && !stderr_is_line;
  BlockingWhileChildRuns in_blocking(in_fd);
  BlockingWhileChildRuns out_blocking(out_fd);
  // What the command says on its standard error (the shell's "not found",
  // the driver's reason for a failure) comes through a pipe, so it never meets
  // the transfer nor draws over the sysop's screen: it is kept for the door to
  // show the sysop, and goes to the door's own standard error too when that
  // is neither a terminal nor the caller's line.
  errors_.clear();
  int errors[2] = {-1, -1};
  if (!stderr_is_line && pipe2(errors, O_CLOEXEC | O_NONBLOCK) == 0) {
    // Only the door's end waits without blocking; the child writes normally.
    fcntl(errors[1], F_SETFL, fcntl(errors[1], F_GETFL) & ~O_NONBLOCK);
  }
  auto prepare = [&]() {
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Copies above the standard three first, so that moving one into place
    // cannot overwrite the other (the line may itself be descriptor 0 or 1).
    int in_copy = fcntl(in_fd >= 0 ? in_fd : null_fd, F_DUPFD_CLOEXEC, 3);
    int out_copy = fcntl(out_fd >= 0 ? out_fd : null_fd, F_DUPFD_CLOEXEC, 3);
    if (in_copy < 0 || out_copy < 0) return false;
    if (dup2(in_copy, STDIN_FILENO) < 0 || dup2(out_copy, STDOUT_FILENO) < 0) return false;
    if (errors[1] >= 0) {
      dup2(errors[1], STDERR_FILENO);
    } else if (null_fd >= 0) {
      dup2(null_fd, STDERR_FILENO);
    }
    return true;
  };
  // The shell's own "not found" names no PATH; this says where it looked.
  const std::string program = command_line.substr(0, command_line.find_first_of(" \t"));
  if (!stderr_is_line && !program.empty() && program.find('/') == std::string::npos &&
      FindOnPath(program).empty()) {
    const std::string missing = program + " is not on PATH (" + GetEnv("PATH") +
                                "): the command cannot start: " + command_line;
    if (!stderr_is_terminal) WriteStandardError(missing);
    errors_ = "gatepass: " + missing + "\n";
  }
  Watch watch{in_fd, out_fd, true, errors[0], &errors_, !stderr_is_terminal, !leaves_terminal_};
  // Only while the command runs: what the sysop's shell leaves running on
  // purpose goes to init as ever.
  const bool reaper = g_adopting_orphans && prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  const int status = SpawnAndWait({{"/bin/sh", "-c", command_line}}, watch, prepare);
  if (reaper) {
    EndAdoptedOrphans();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  if (errors[1] >= 0) close(errors[1]);
  if (errors[0] >= 0) close(errors[0]);
  return status;
}

std::string SystemCommandRunner::TakeCommandErrors() { return std::exchange(errors_, {}); }

int SystemCommandRunner::RunShell() {
  std::vector<std::vector<std::string>> programs;
  std::string shell = GetEnv("SHELL");
  if (!shell.empty()) programs.push_back({shell, "-i"});
  programs.push_back({"/bin/sh", "-i"});
  // The shell stays in the door's process group: it runs its own job control
  // on the sysop's terminal.
  return SpawnAndWait(programs, Watch{}, [] { return true; });
}

}  // namespace gatepass::platform
