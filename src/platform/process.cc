#include "src/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace gatepass::platform {

namespace {

volatile sig_atomic_t g_exit_code = 0;
EndHook g_end_hook;

constexpr int kMaxKillRestores = 4;
void (*g_kill_restores[kMaxKillRestores])() = {};
volatile sig_atomic_t g_kill_restore_count = 0;

volatile sig_atomic_t g_kill_mode = static_cast<sig_atomic_t>(KillMode::kEndAtOnce);
volatile sig_atomic_t g_end_requested = 0;

// The door's parent as the program started, before anything else ran.
const pid_t g_parent_at_start = getppid();

// The wake pipe: read end polled by waits, write end written by handlers.
int g_wake_pipe[2] = {-1, -1};
volatile sig_atomic_t g_line_hangup = 0;

[[noreturn]] void EndAtOnce() {
  // Putting a terminal back from a background process group must not stop
  // the door (a transfer may hold the terminal's foreground).
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  for (int i = 0; i < g_kill_restore_count; ++i) g_kill_restores[i]();
  _exit(g_exit_code);
}

// Tells the line's hang-up watch, when the line has one (it handles SIGHUP):
// from here on the call is treated as gone, so no send waits on it any more.
void RaiseLineHangup() {
  struct sigaction current {};
  if (sigaction(SIGHUP, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) return;
  raise(SIGHUP);
}

void OnKill(int) {
  const auto mode = static_cast<KillMode>(g_kill_mode);
  if (mode == KillMode::kEndAtOnce || g_end_requested != 0) EndAtOnce();
  g_end_requested = 1;
  WakeWaits();
  if (mode == KillMode::kHangUp) RaiseLineHangup();
}

}  // namespace

void SetExitCode(int16_t code) { g_exit_code = code & 0xFF; }

int ExitCode() { return g_exit_code; }

void SetEndHook(EndHook hook) { g_end_hook = std::move(hook); }

void InstallEndSignals() {
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;  // waits are then cut short by EINTR only
  }
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, which the
  // door reports as a full disk; the signal would kill it without a word.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnKill;
  sigemptyset(&action.sa_mask);
  // One kill at a time: a second signal waits until the first is handled.
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    // A signal the BBS started the door ignoring (a background start) stays
    // ignored.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

void SetKillMode(KillMode mode) { g_kill_mode = static_cast<sig_atomic_t>(mode); }

bool EndRequested() { return g_end_requested != 0; }

void WakeWaits() {
  if (g_wake_pipe[1] < 0) return;
  const int saved = errno;
  const char mark = 1;
  // A full pipe already wakes every wait: a failed write changes nothing.
  [[maybe_unused]] ssize_t ignored = write(g_wake_pipe[1], &mark, 1);
  errno = saved;
}

int WaitWakeFd() { return g_wake_pipe[0]; }

void ClearWaitWake() {
  if (g_wake_pipe[0] < 0) return;
  char drained[64];
  while (read(g_wake_pipe[0], drained, sizeof drained) > 0) {
  }
}

void ClearEndRequest() { g_end_requested = 0; }

void AddKillRestore(void (*restore)()) {
  for (int i = 0; i < g_kill_restore_count; ++i) {
    if (g_kill_restores[i] == restore) return;
  }
  if (g_kill_restore_count < kMaxKillRestores) {
    g_kill_restores[g_kill_restore_count] = restore;
    g_kill_restore_count = g_kill_restore_count + 1;
  }
}

void EndProgram() {
  if (g_end_hook) g_end_hook(g_exit_code);
  std::exit(g_exit_code);
}

void HangUpWhenParentDies() {
  if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0) return;
  // The parent may have died since the program started, before the kernel
  // was asked to tell: the door then belongs to another process already.
  if (getppid() != g_parent_at_start) raise(SIGHUP);
}

void DosVersion(int16_t& major, int16_t& minor) {
  // The door refuses a major version below 3; report a DOS that passes.
  major = 6;
  minor = 22;
}

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    old_value_ = old;
    had_value_ = true;
  }
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

HeadlessSetting ReadHeadlessSetting() {
  HeadlessSetting setting;
  const std::string value = GetEnv("GATEPASS_HEADLESS");
  if (value.empty() || value == "0") return setting;
  setting.headless = true;
  // A wrong value still keeps the door off a terminal that may be the board's.
  if (value != "1") setting.problem = "GATEPASS_HEADLESS=" + value + " is neither 0 nor 1";
  return setting;
}

void NoteLineHangup() { g_line_hangup = 1; }

bool LineHangupRaised() { return g_line_hangup != 0; }

void ResetLineHangup() { g_line_hangup = 0; }

}  // namespace gatepass::platform
