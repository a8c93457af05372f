/*
 * Works out from a setting string, or failing that from the drop file's port number, which line
 * carries the caller and what stands in its way. The parsers report a malformed setting as a
 * problem text or as -1, so callers must look at that before using the other fields.
 * ProbeCallerLine combines the parsers with file-status checks to describe the choice in words.
 * The only state kept between calls is the handed-over setting, which has to be stored before the
 * line is looked up to take effect.
 */
#include "src/line/line_choice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "src/line/line_backends.h"
#include "src/line/line_connect.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/platform/setup_probes.h"

namespace gatepass::line {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A function-local static is built on first use, so it is ready however early a caller comes. It
// is returned by reference because the setter assigns through it.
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

// A TCP port as a setting gives it: digits only, 1..65535.
bool IsPortNumber(const std::string& text) {
  // The length test has to come before std::stoi, which throws on empty text and on numbers too
  // large for int. "65536" passes this shape test and is refused by the range below; "00080" is
  // accepted and kept as written.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int number = std::stoi(text);
  return number >= 1 && number <= 65535;
}

// The kind is set before any parsing, so even a malformed setting is recognised as a TCP one and
// its problem gets reported instead of the text being taken for a device path.
ConnectTarget TcpTarget(const std::string& setting) {
  ConnectTarget target;
  target.kind = ConnectTarget::Kind::kTcp;
  target.setting = setting;
  const std::string rest = setting.substr(std::string("connect:").size());
  const std::string form = " (connect:HOST:PORT, an IPv6 address in brackets)";
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    // The colon must directly follow the bracket, which also keeps the substr below within the
    // string. For "[::1]:5000" the bracket closes at index 4, so the host is the 3 characters from
    // index 1, "::1", and the port starts at index 6.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      target.problem = Quoted(setting) + " names no host and port" + form;
      return target;
    }
    target.host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    // Splitting at the last colon lets an unbracketed IPv6 address be noticed: "::1:5000" gives
    // the host "::1", whose remaining colons lead to the hint about brackets below.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
      target.problem = Quoted(setting) + " names no port" + form;
      return target;
    }
    target.host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (target.host.find(':') != std::string::npos) {
      target.problem = Quoted(setting) + ": an IPv6 address goes in brackets (connect:[" +
                       target.host + "]:PORT)";
      return target;
    }
  }
  // Both forms meet here. The port is stored only once it has passed the check, so a target with a
  // problem never carries a port.
  if (target.host.empty()) {
    target.problem = Quoted(setting) + " names no host" + form;
  } else if (!IsPortNumber(port)) {
    target.problem = Quoted(setting) + ": the port " + Quoted(port) + " is not a number 1..65535";
  } else {
    target.port = port;
  }
  return target;
}

ConnectTarget UnixTarget(const std::string& setting) {
  ConnectTarget target;
  target.kind = ConnectTarget::Kind::kUnix;
  target.setting = setting;
  target.path = setting.substr(std::string("unix:").size());
  // The path must leave room for a terminating NUL in sun_path, so a path as long as the array is
  // already refused. With Linux's 108 bytes, 107 characters is the longest accepted.
  if (target.path.empty()) {
    target.problem = Quoted(setting) + " names no socket (unix:PATH)";
  } else if (target.path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    target.problem = Quoted(setting) + ": the path is longer than a UNIX socket's " +
                     std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " characters";
  }
  return target;
}

// What --check can tell of a UNIX socket without connecting to it. A board
// may make its socket only when it starts the door, so a path that is not
// there yet is no problem as long as its directory is.
struct SocketFinding {
  std::string note;  // for the line's description
  std::string problem;
};
SocketFinding ProbeUnixSocket(const std::string& path) {
  SocketFinding probe;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT can mean a socket still to be made. It is also what a missing directory gives,
    // so the directory is examined separately before the absence is accepted.
    if (errno != ENOENT) {
      probe.problem = path + " cannot be examined: " + std::strerror(errno);
      return probe;
    }
    const std::string directory = platform::DirectoryOf(path);
    struct stat dir_st {};
    if (::stat(directory.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode)) {
      probe.problem = path + " cannot be there: its directory " + directory + " does not exist";
      return probe;
    }
    probe.note = "; not there now: a board that listens there makes it when it starts the door";
    return probe;
  }
  if (!S_ISSOCK(st.st_mode)) {
    probe.problem = path + " is " + KindOf(st.st_mode) + ", not a socket";
  } else if (::access(path.c_str(), W_OK) != 0) {
    probe.problem = path + " may not be written by this user (" + std::strerror(errno) +
                    "), which connecting to it needs";
  }
  return probe;
}

}  // namespace

// Parsing took the brackets off an IPv6 host; a colon in the host is the sign to put them back, so
// that address and port stay distinct.
std::string ConnectTarget::Name() const {
  if (kind == Kind::kUnix) return "the UNIX socket " + path;
  const bool bracketed = host.find(':') != std::string::npos;
  return (bracketed ? "[" + host + "]" : host) + " port " + port;
}

// rfind with position 0 matches only at the very start of the text. Any other setting gives a
// default target of kind kNone, which tells the caller to try the remaining kinds of line.
ConnectTarget ConnectTargetOfSetting(const std::string& setting) {
  if (setting.rfind("connect:", 0) == 0) return TcpTarget(setting);
  if (setting.rfind("unix:", 0) == 0) return UnixTarget(setting);
  return {};
}

void SetCallerLineSetting(std::string setting) { HandedSetting() = std::move(setting); }

std::string CallerLineSetting() {
  if (!HandedSetting().empty()) return HandedSetting();
  return platform::GetEnv("GATEPASS_LINE");
}

int DescriptorOfSetting(const std::string& setting) {
  if (setting.rfind("fd:", 0) != 0) return -1;
  const std::string digits = setting.substr(3);
  // Six digits at most keep std::stoi from overflowing, and the digits-only test refuses signs and
  // spaces, so -1 can only mean a setting that names no descriptor.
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
  // isatty separates terminals from other character devices: an open /dev/null is refused here as
  // "a character device".
  if (S_ISSOCK(st.st_mode) || ::isatty(fd)) return {};
  return name + " is " + KindOf(st.st_mode) + ", not a socket or a terminal";
}

// The order of the tests decides the meaning: the fixed forms come first, then any other non-empty
// text counts as a device path, and only an empty setting falls back to the port.
LineProbe ProbeCallerLine(const std::string& setting, int16_t port) {
  LineProbe probe;
  if (setting == "stdio") {
    probe.line = "the door's standard input and output (GATEPASS_LINE=stdio)";
    return probe;
  }
  if (setting.rfind("fd:", 0) == 0) {
    probe.line = "descriptor " + setting.substr(3) + " (" + setting + ")";
    const int fd = DescriptorOfSetting(setting);
    probe.problem = fd < 0 ? Quoted(setting) + " names no descriptor" : DescriptorLineProblem(fd);
    return probe;
  }
  if (const ConnectTarget target = ConnectTargetOfSetting(setting);
      target.kind != ConnectTarget::Kind::kNone) {
    // A malformed target may lack a host or port, so the raw setting is shown in place of Name(),
    // and no lookup is tried.
    if (!target.problem.empty()) {
      probe.line = setting + " (GATEPASS_LINE)";
      probe.problem = target.problem;
      return probe;
    }
    // The connection is the call's: made when the door opens the line, not
    // here, where a board that listens for one connection would take it.
    probe.line =
        "a connection the door makes to " + target.Name() + " when the call starts (" + setting;
    if (target.kind == ConnectTarget::Kind::kTcp) {
      probe.problem = ResolveProblem(target);
    } else {
      const SocketFinding found = ProbeUnixSocket(target.path);
      probe.line += found.note;
      probe.problem = found.problem;
    }
    // The parenthesis opened with the setting is closed only now, so that a note about an absent
    // socket falls inside it.
    probe.line += ")";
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
  // The label follows the drop file's numbering: port 2 is shown as "(COM2)", while a port above
  // 15 is shown as "(port 16)".
  probe.line = device + (port <= 15 ? " (COM" + std::to_string(port) + ")"
                                    : " (port " + std::to_string(port) + ")");
  probe.problem = platform::LineDeviceProblem(device);
  // The hint is added only on this path, since here the device came from the port and setting
  // GATEPASS_LINE would override it.
  if (!probe.problem.empty()) {
    probe.problem += " (the drop file's port; GATEPASS_LINE names the caller's line otherwise)";
  }
  return probe;
}

// Why the door's standard stream `fd` cannot carry a caller: closed, /dev/null,
// or a file or directory. A terminal, a socket and a pipe can.
std::string StandardStreamProblem(int fd, const std::string& name) {
  const std::string stream = "the door's " + name;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return stream + (errno == EBADF ? std::string(" is not open")
                                    : std::string(" cannot be examined: ") + std::strerror(errno));
  }
  // An open descriptor carries no path, so /dev/null is recognised by its Linux device number,
  // major 1 and minor 3. Other character devices, terminals among them, pass.
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) {
    return stream + " is /dev/null: no caller can be on it";
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    return stream + " is " + KindOf(st.st_mode) + ", not a caller's line";
  }
  return {};
}

}  // namespace gatepass::line
