#include "src/line/line_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "src/platform/process.h"

namespace gatepass::line {

namespace {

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
  if (!HandedSetting().empty()) return HandedSetting();
  return platform::GetEnv("GATEPASS_LINE");
}

int DescriptorOfSetting(const std::string& setting) {
  if (setting.rfind("fd:", 0) != 0) return -1;
  const std::string digits = setting.substr(3);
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
  if (::fstat(fd, &st) != 0) {
    if (errno == EBADF) return name + " is not open";
    return name + " cannot be examined: " + std::strerror(errno);
  }
  if (S_ISSOCK(st.st_mode) || ::isatty(fd)) return {};
  return name + " is " + KindOf(st.st_mode) + ", not a socket or a terminal";
}

}  // namespace gatepass::line
