#include "src/platform/setup_probes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "src/line/line_backends.h"
#include "src/line/line_choice.h"
#include "src/platform/process.h"

namespace gatepass::platform {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string FindOnPath(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  // An unset PATH is searched as the shell's default would be.
  std::string path = GetEnv("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t colon = path.find(':', from);
    std::string dir =
        path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";  // an empty entry is the current directory
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

bool FileWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

bool DirectoryWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LineDeviceProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return path + (errno == ENOENT ? " does not exist"
                                   : std::string(" cannot be examined: ") + std::strerror(errno));
  }
  if (!S_ISCHR(st.st_mode)) return path + " is not a character device (a tty)";
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    return path + " may not be read and written by this user (" + std::strerror(errno) +
           "; a serial port usually wants the group dialout)";
  }
  return {};
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace gatepass::platform

namespace gatepass::platform {

LineProbe ProbeCallerLine(const std::string& setting, int16_t port) {
  LineProbe probe;
  if (setting == "stdio") {
    probe.line = "the door's standard input and output (GATEPASS_LINE=stdio)";
    return probe;
  }
  if (setting.rfind("fd:", 0) == 0) {
    probe.line = "descriptor " + setting.substr(3) + " (" + setting + ")";
    const int fd = line::DescriptorOfSetting(setting);
    probe.problem =
        fd < 0 ? Quoted(setting) + " names no descriptor" : line::DescriptorLineProblem(fd);
    return probe;
  }
  if (!setting.empty()) {
    probe.line = setting + " (GATEPASS_LINE)";
    probe.problem = LineDeviceProblem(setting);
    return probe;
  }
  const std::string device = line::DeviceForPort(port);
  if (device.empty()) {
    probe.line = "none: port " + std::to_string(port) + " has no device";
    probe.problem = "the drop file's port " + std::to_string(port) +
                    " is none of COM1..COM15 and GATEPASS_LINE is not set";
    return probe;
  }
  probe.line = device + (port <= 15 ? " (COM" + std::to_string(port) + ")"
                                    : " (port " + std::to_string(port) + ")");
  probe.problem = LineDeviceProblem(device);
  if (!probe.problem.empty()) {
    probe.problem += " (the drop file's port; GATEPASS_LINE names the caller's line otherwise)";
  }
  return probe;
}

}  // namespace gatepass::platform
