#include "src/platform/process.h"

#include <cstdlib>

namespace gatepass::platform {

namespace {

int g_exit_code = 0;
EndHook g_end_hook;

}  // namespace

void SetExitCode(int16_t code) { g_exit_code = code & 0xFF; }

int ExitCode() { return g_exit_code; }

void SetEndHook(EndHook hook) { g_end_hook = std::move(hook); }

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
