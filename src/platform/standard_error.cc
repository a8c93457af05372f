#include "src/platform/standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "src/platform/process.h"
#include "src/platform/visible_text.h"

namespace gatepass::platform {

bool SameFileOrDevice(int a, int b) {
  if (a < 0 || b < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

namespace {

LineDescriptors (*g_callers_line)() = nullptr;

}  // namespace

bool StandardErrorIsCallersLine() {
  if (GetEnv("GATEPASS_LINE") == "stdio" && (SameFileOrDevice(STDERR_FILENO, STDIN_FILENO) ||
                                             SameFileOrDevice(STDERR_FILENO, STDOUT_FILENO))) {
    return true;
  }
  const LineDescriptors line = g_callers_line ? g_callers_line() : LineDescriptors{};
  return SameFileOrDevice(STDERR_FILENO, line.in) || SameFileOrDevice(STDERR_FILENO, line.out);
}

void SetCallersLineDescriptors(LineDescriptors (*report)()) { g_callers_line = report; }

namespace {

bool g_holding = false;
std::string g_held;  // whole lines, kept while the terminal is held
constexpr size_t kHeldMax = 64 * 1024;

}  // namespace

namespace {

std::string& ProgramName() {
  static std::string name = "gatepass";
  return name;
}

}  // namespace

void SetStandardErrorName(std::string_view name) { ProgramName() = name; }

std::string_view StandardErrorName() { return ProgramName(); }

void WriteStandardError(std::string_view message) {
  std::string line = ProgramName() + ": ";
  line += VisibleText(message);
  line += '\n';
  if (g_holding) {
    if (g_held.size() + line.size() <= kHeldMax) g_held += line;
    return;
  }
  PassOnStandardError(line);
}

void HoldStandardError(bool hold) {
  if (hold == g_holding) return;
  g_holding = hold;
  if (hold) return;
  std::string held;
  held.swap(g_held);
  if (!held.empty()) PassOnStandardError(held);
}

void PassOnStandardError(std::string_view text) {
  if (StandardErrorIsCallersLine()) return;
  const std::string line = VisibleLines(text);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody listens: the door ends all the same
    done += static_cast<size_t>(n);
  }
}

}  // namespace gatepass::platform
