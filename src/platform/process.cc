#include "src/platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace gatepass::platform {

namespace {

volatile sig_atomic_t g_exit_code = 0;
EndHook g_end_hook;

constexpr int kMaxKillRestores = 4;
void (*g_kill_restores[kMaxKillRestores])() = {};
volatile sig_atomic_t g_kill_restore_count = 0;

void OnKill(int) {
  // Putting a terminal back from a background process group must not stop
  // the door (a transfer may hold the terminal's foreground).
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  for (int i = 0; i < g_kill_restore_count; ++i) g_kill_restores[i]();
  _exit(g_exit_code);
}

}  // namespace

void SetExitCode(int16_t code) { g_exit_code = code & 0xFF; }

int ExitCode() { return g_exit_code; }

void SetEndHook(EndHook hook) { g_end_hook = std::move(hook); }

void InstallEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnKill;
  sigemptyset(&action.sa_mask);
  // One kill at a time: a second signal waits until the first has ended us.
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    // A signal the BBS started the door ignoring (a background start) stays
    // ignored.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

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

void DosVersion(int16_t& major, int16_t& minor) {
  // The door refuses a major version below 3; report a DOS that passes.
  major = 6;
  minor = 22;
}

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace gatepass::platform
