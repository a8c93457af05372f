/*
 * Settles which setting names the caller's line and describes, for a report, the line it leads to
 * and what is wrong with it. A setting handed over by the program wins over the GATEPASS_LINE
 * variable. The probe takes the setting and the drop file's port as arguments and tries stdio,
 * then a descriptor, then a device path, and falls back on the port only when the setting is
 * empty. An empty problem text means that no objection was found.
 */
#include "src/line/line_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "src/line/line_backends.h"
#include "src/platform/process.h"
#include "src/platform/setup_probes.h"

namespace gatepass::line {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Built on first use and shared by the setter and the getter through the reference, so it is ready
// whichever runs first.
std::string& HandedSetting() {
  static std::string setting;
  return setting;
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "neither";
}

}  // namespace

void SetCallerLineSetting(std::string setting) { HandedSetting() = std::move(setting); }

std::string CallerLineSetting() {
  // Empty counts as nothing handed over, so setting an empty string brings the environment
  // variable back into force.
  if (!HandedSetting().empty()) return HandedSetting();
  return platform::GetEnv("GATEPASS_LINE");
}

int DescriptorOfSetting(const std::string& setting) {
  if (setting.rfind("fd:", 0) != 0) return -1;
  const std::string digits = setting.substr(3);
  // Six digits at most keep stoi within int: "fd:7" gives 7, while "fd:", "fd:-1" and "fd:1234567"
  // give -1.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoi(digits);
}

std::string DescriptorLineProblem(int fd) {
  const std::string name = "descriptor " + std::to_string(fd);
  if (fd < 0) return name + " cannot be a descriptor";
  struct stat st {};
  // errno is read straight after the failed call, before another call can change it.
  if (::fstat(fd, &st) != 0) {
    if (errno == EBADF) return name + " is not open";
    return name + " cannot be examined: " + std::strerror(errno);
  }
  // A character device passes only if it is a terminal, so a descriptor on /dev/null is reported
  // as a problem.
  if (S_ISSOCK(st.st_mode) || ::isatty(fd)) return {};
  return name + " is " + KindOf(st.st_mode) + ", not a socket or a terminal";
}

LineProbe ProbeCallerLine(const std::string& setting, int16_t port) {
  LineProbe probe;
  if (setting == "stdio") {
    probe.line = "the door's standard input and output (GATEPASS_LINE=stdio)";
    return probe;
  }
  if (setting.rfind("fd:", 0) == 0) {
    probe.line = "descriptor " + setting.substr(3) + " (" + setting + ")";
    const int fd = DescriptorOfSetting(setting);
    // A malformed number stops here with its own message and is never looked up as a descriptor.
    probe.problem = fd < 0 ? Quoted(setting) + " names no descriptor" : DescriptorLineProblem(fd);
    return probe;
  }
  if (!setting.empty()) {
    probe.line = setting + " (GATEPASS_LINE)";
    probe.problem = platform::LineDeviceProblem(setting);
    return probe;
  }
  const std::string device = DeviceForPort(port);
  if (device.empty()) {
    probe.line = "none: port " + std::to_string(port) + " has no device";
    probe.problem = "the drop file's port " + std::to_string(port) +
                    " is none of COM1..COM15 and GATEPASS_LINE is not set";
    return probe;
  }
  // Numbers above 15 that have a device are base addresses, so 3F8 is shown as "(port 1016)" and
  // not as a COM number.
  probe.line = device + (port <= 15 ? " (COM" + std::to_string(port) + ")"
                                    : " (port " + std::to_string(port) + ")");
  probe.problem = platform::LineDeviceProblem(device);
  // The hint is added only to an existing problem; on its own it would make a good device look
  // faulty.
  if (!probe.problem.empty()) {
    probe.problem += " (the drop file's port; GATEPASS_LINE names the caller's line otherwise)";
  }
  return probe;
}

}  // namespace gatepass::line
