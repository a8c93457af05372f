// dsz: the transfer driver the door runs, built on lrzsz.
//
//   dsz portx ADDR,IRQ ha bo sz|sb|sx [-k] [-m] FILE...
//
// The caller's line is this program's standard input and output. Each FILE is
// sent with lrzsz (sz for ZMODEM, sb for YMODEM, sx for XMODEM; -k asks for
// 1K blocks, -m for the fast ZMODEM variant, which is plain ZMODEM here) and
// one line per file is appended to the transfer log named by $DSZLOG (default
// dszlog.log), in the classic layout:
//
//   z  46532 38400 bps 3324 cps   0 errors    66 1024 BOARD.ZIP -1
//
// The first character is what the door reads: the protocol's send letter (z,
// b, s, S for XMODEM-1K) for a finished send, E for a failed or cancelled one,
// L when the line went away. A missing sender or a missing file is an E line:
// nothing that did not reach the caller may read as a success.
//
// On a telnet line (GATEPASS_TELNET=1, which the door's children inherit from
// the door) the sender cannot have the line itself: lrzsz does not double
// 0xFF, and the caller's client would take it for a telnet command. The sender
// then runs on pipes of its own, and a relay carries its bytes to the caller
// telnet-encoded and the caller's back decoded. GATEPASS_TELNET_BINARY, which
// the door keeps up to date, says which directions the door's negotiation
// made binary; without it both are taken to be. With GATEPASS_TELNET=escape
// (a board that copies the door's output raw to its own telnet session) the
// relay doubles 0xFF towards the caller and passes the caller's bytes on as
// they come; nothing is negotiated and CR is a byte like any other.
//
// GATEPASS_DSZ_ESCAPE=1 has sz escape every control character, for a line
// that cannot carry them raw (see SenderCommand); 0 or unset sends as lrzsz
// does by default.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/commands.h"
#include "src/platform/files.h"
#include "src/platform/process.h"
#include "tools/dsz/telnet_relay.h"
#include "tools/dsz/transfer_line.h"

namespace {

struct Request {
  std::string sender;  // sz, sb or sx
  bool one_k = false;
  bool escape_controls = false;  // GATEPASS_DSZ_ESCAPE=1
  // A setting that cannot be right. A line that needs the escaping would fail
  // the send, and one that does not would hide the mistake: nothing is sent
  // until it is set right.
  std::string problem;
  std::vector<std::string> files;
};

// The drain after the transfers (see ReceiverTail). Once the sender has had
// the receiver's last answer (and, for ZMODEM, said "OO"), a receiver sends
// nothing more of its own accord: the short quiet only has to catch what is
// already on its way, and the line is the door's again within milliseconds.
// 2 ms is eight characters at 38400 bps, a pseudo-terminal's nominal speed;
// on a slower serial line it stretches to eight characters. A frame cut off
// halfway, bytes the driver cannot place, or a session that failed without a
// cancel wait for the long quiet.
constexpr gatepass::dsz::DrainTimes kDrainTimes = {
    .settled_quiet_ms = 2, .quiet_ms = 500, .max_ms = 3000};

// Signals as the command runner reports them (128 + signal number).
constexpr int kKilledByHangup = 128 + 1;
constexpr int kKilledByBrokenPipe = 128 + 13;

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Options of the classic driver that take a value; the port and handshake
// belong to the line the BBS already set up, so they are read and passed over.
bool TakesValue(const std::string& word) {
  return word == "portx" || word == "port" || word == "ha" || word == "speed" || word == "pb" ||
         word == "d";
}

bool ParseRequest(int argc, char** argv, Request& request) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string word = LowerCase(argv[i]);
    if (word == "sz" || word == "sb" || word == "sx") {
      request.sender = word;
      ++i;
      break;
    }
    if (TakesValue(word)) ++i;
  }
  if (request.sender.empty()) return false;
  for (; i < argc; ++i) {
    std::string word = argv[i];
    if (word.size() > 1 && word[0] == '-') {
      if (LowerCase(word).find('k') != std::string::npos) request.one_k = true;
      continue;  // -m and the rest change nothing lrzsz would do differently
    }
    request.files.push_back(word);
  }
  return true;
}

char SendLetter(const Request& r) {
  if (r.sender == "sz") return 'z';
  if (r.sender == "sb") return 'b';
  return r.one_k ? 'S' : 's';
}

int BlockSize(const Request& r) {
  if (r.sender == "sx") return r.one_k ? 1024 : 128;
  return 1024;
}

std::string LogLine(char code, int64_t bytes, int64_t cps, int block_size,
                    const std::string& name) {
  // The line speed belongs to the BBS's port setup, which the driver leaves
  // alone; the speed field carries the rate the transfer reached.
  char line[512];
  std::snprintf(line, sizeof line, "%c %6lld %5lld bps %4lld cps %3d errors %5d %4d %s -1", code,
                static_cast<long long>(bytes), static_cast<long long>(cps * 10),
                static_cast<long long>(cps), 0, 0, block_size, name.c_str());
  return line;
}

std::string LogPath() {
  std::string path = gatepass::platform::GetEnv("DSZLOG");
  return path.empty() ? "dszlog.log" : path;
}

void AppendLog(const std::string& line) {
  gatepass::platform::Status status = gatepass::platform::AppendToFile(LogPath(), line + "\r\n");
  if (!status.ok())
    std::fprintf(stderr, "dsz: cannot write the transfer log %s\n", LogPath().c_str());
}

// The lrzsz command that sends `file`. With GATEPASS_DSZ_ESCAPE=1 sz gets -e:
// every control character of the data (0x00 to 0x1F, 0x80 to 0x9F) goes out
// ZDLE-escaped, and sz asks the receiver to do the same, for a line that
// drops or rewrites control bytes (the NUL after a CR, XON and XOFF). XMODEM
// and YMODEM have no escaping, so sb and sx run as they always do.
std::string SenderCommand(const Request& request, const std::string& file) {
  std::string command = request.sender;
  if (request.one_k) command += " -k";
  if (request.escape_controls && request.sender == "sz") command += " -e";
  // A name that could not be resolved goes as given: the sender reports it.
  const gatepass::platform::Result<std::string> resolved = gatepass::platform::ResolvePath(file);
  command += " -- " + gatepass::platform::ShellQuoted(resolved.ok() ? resolved.value : file);
  return command + " 2>/dev/null";
}

struct Sent {
  std::string log_line;
  bool sender_ran = false;
  bool session_over = false;  // the sender ended its session cleanly
};

// Sends one file, through `relay` when the line is telnet.
Sent SendOne(const Request& request, const std::string& file, gatepass::dsz::TelnetRelay* relay) {
  if (!request.problem.empty()) {
    std::fprintf(stderr, "dsz: %s: not sent: %s\n", file.c_str(), request.problem.c_str());
    return {LogLine('E', 0, 0, BlockSize(request), file)};
  }
  gatepass::platform::Result<int64_t> size = gatepass::platform::FileLength(file);
  if (!size.ok()) {
    std::fprintf(stderr, "dsz: %s: no such file\n", file.c_str());
    return {LogLine('E', 0, 0, BlockSize(request), file)};
  }
  // The sender's standard error goes to /dev/null. Its progress report, a
  // line for every block, through the command runner's pipe cost a fast
  // line a tenth of its speed; quieted with -q, or written to a file, lrzsz
  // still sends about 7 % slower over a pseudo-terminal than with the report
  // thrown away (measured with bench/transfer). What went wrong reaches the
  // sysop as this program's own line below, and a sender missing from PATH
  // as the command runner's.
  const std::string command = SenderCommand(request, file);

  const int64_t start = gatepass::platform::MonotonicMs();
  bool line_gone = false;
  int status;
  if (relay) {
    status = gatepass::dsz::RunRelayed(command, *relay, line_gone);
  } else {
    gatepass::platform::SystemCommandRunner runner;
    status = runner.Run(command, 0, 1);
  }
  int64_t elapsed = gatepass::platform::MonotonicMs() - start;
  if (elapsed < 1) elapsed = 1;

  if (status == 0) {
    // sz ends with "OO" and then flushes its terminal both ways. On a serial
    // port the flush waits until the bytes are out; on a pseudo-terminal it
    // can throw the "OO" away before the receiver has read it, and the
    // receiver then repeats its ZFIN ten seconds later, straight into the
    // door's next prompt. Saying it once more lets such a receiver finish at
    // once; one that had finished shows two letters the next screen clears.
    // The relay's pipes keep what sz wrote, so it has no such loss.
    if (!relay && request.sender == "sz" && gatepass::dsz::IsPseudoTerminal(1)) {
      (void)gatepass::dsz::SendBytes(1, "OO");
    }
    const int64_t cps = size.value * 1000 / elapsed;
    return {LogLine(SendLetter(request), size.value, cps, BlockSize(request), file), true, true};
  }
  // A sender that gave up on its own (an I/O error, a time-out) because the
  // caller hung up is a lost line too.
  const bool lost = line_gone || status == kKilledByHangup || status == kKilledByBrokenPipe ||
                    (!relay && gatepass::dsz::LineHungUp(0));
  const char code = lost ? 'L' : 'E';
  std::fprintf(stderr, "dsz: %s: transfer failed (status %d)\n", file.c_str(), status);
  return {LogLine(code, 0, 0, BlockSize(request), file), true, false};
}

constexpr const char* kUsage = "usage: dsz portx ADDR,IRQ ha bo sz|sb|sx [-k] [-m] FILE...\n";

// --help and --version, asked by a sysop at a shell: answered on standard
// output, with no transfer and no log line.
bool AnswersForItself(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Sends each FILE over standard input and output with lrzsz (sz for ZMODEM,\n"
        "sb for YMODEM, sx for XMODEM; -k: 1K blocks) and appends one line per file\n"
        "to the transfer log $DSZLOG (default dszlog.log). See dsz(1).\n",
        stdout);
    return true;
  }
  if (word == "--version" || word == "-V") {
    std::fputs("dsz (Gatepass " GATEPASS_VERSION ")\n", stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswersForItself(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  Request request;
  if (!ParseRequest(argc, argv, request) || request.files.empty()) {
    std::fputs(kUsage, stderr);
    AppendLog(LogLine('E', 0, 0, 0, "-"));
    return 2;
  }
  const std::string escape = gatepass::platform::GetEnv("GATEPASS_DSZ_ESCAPE");
  request.escape_controls = escape == "1";
  if (!escape.empty() && escape != "0" && escape != "1") {
    request.problem = "GATEPASS_DSZ_ESCAPE=" + escape + " is neither 0 nor 1";
  }
  std::unique_ptr<gatepass::dsz::RelayEncoding> encoding;
  const std::string telnet = LowerCase(gatepass::platform::GetEnv("GATEPASS_TELNET"));
  if (telnet == "1") {
    encoding = gatepass::dsz::MakeTelnetEncoding(
        gatepass::line::ParseTelnetBinary(gatepass::platform::GetEnv("GATEPASS_TELNET_BINARY")));
  } else if (telnet == "escape") {
    encoding = gatepass::dsz::MakeIacEscapeEncoding();
  }
  std::unique_ptr<gatepass::dsz::TelnetRelay> relay;
  if (encoding) {
    // A caller gone during the relay must not end this program before its
    // log line is written: the relay sees the hang-up on the line itself, or
    // takes the door's hang-up signal for it, so neither a write to the dead
    // line nor that signal may.
    gatepass::dsz::HoldHangupSignals();
    relay = std::make_unique<gatepass::dsz::TelnetRelay>(0, 1, std::move(encoding));
  }
  int failures = 0;
  bool session_over = false;
  for (const std::string& file : request.files) {
    const Sent sent = SendOne(request, file, relay.get());
    AppendLog(sent.log_line);
    if (sent.log_line[0] == 'E' || sent.log_line[0] == 'L') ++failures;
    if (sent.sender_ran) session_over = sent.session_over;
  }
  // The receiver may still send closing frames; they must not reach the door
  // as the caller's keys.
  if (relay) {
    relay->Drain(session_over, kDrainTimes);
  } else {
    gatepass::dsz::DrainInput(0, session_over, kDrainTimes);
  }
  return failures == 0 ? 0 : 1;
}
