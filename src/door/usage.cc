#include "src/door/usage.h"

#include <algorithm>

#include "src/door/door_start.h"

namespace gatepass::door {

std::string UsageText() {
  return "Usage: gatepass CONFIG [LOCAL] [/FD] [/N] [%IRQ%]\n"
         "       gatepass --check CONFIG [LOCAL]\n"
         "       gatepass --attach [NODE] | --list\n"
         "       gatepass --history [DAYS]\n"
         "       gatepass --help | --version\n"
         "\n"
         "Runs the Gatepass door for one caller, in the node's door directory, as a BBS\n"
         "starts it: the caller downloads the file the sysop offers and is given the\n"
         "configured security; the caller's data goes back into the BBS's drop file.\n"
         "\n"
         "  CONFIG    the configuration file: the drop file's path, the BBS's name, the\n"
         "            sysop's first and last name, then the door's fifteen lines\n"
         "  LOCAL     a local test run: no drop file, no line, the sysop is the caller\n"
         "  /FD       drive the caller's line in FOSSIL mode\n"
         "  /N        the serial interrupt (the two digits after the first /)\n"
         "  %IRQ%     the serial interrupt from $IRQ\n"
         "  --help, -h, -?, /?   this text\n"
         "  --version            the door's name and version\n"
         "  --check              read the set-up as a call would (configuration, drop\n"
         "                       file, the door's lines, screen file, the line, dsz and\n"
         "                       sz on PATH, the directory) and report; opens no line,\n"
         "                       writes no file; exit status 0 when a call could run,\n"
         "                       1 with every problem listed\n"
         "  --attach [NODE]      this terminal becomes the sysop's terminal of the door\n"
         "                       running on NODE (the only running node when none is\n"
         "                       named): its screen, status line and sysop keys;\n"
         "                       Ctrl-] detaches and leaves the call going\n"
         "  --list               the nodes whose doors run: the caller, the screen the\n"
         "                       caller is on and since when, the sysops attached\n"
         "  --history [DAYS]     the call history of the last DAYS days (7 when not\n"
         "                       given): the last calls, and each day's calls,\n"
         "                       downloads and upgrades\n"
         "\n"
         "Environment:\n"
         "  GATEPASS_LINE      the caller's line: a tty device (/dev/ttyUSB0, /dev/pts/7),\n"
         "                     fd:N (an inherited descriptor), stdio, or a board that\n"
         "                     listens for the door: connect:HOST:PORT (TCP, IPv6 as\n"
         "                     [::1]) or unix:PATH; unset, the drop file's COM1..COM15\n"
         "                     are /dev/ttyS0../dev/ttyS14\n"
         "  GATEPASS_DRIVE_X   the directory that DOS drive X: stands for in paths\n"
         "                     (GATEPASS_DRIVE_C=/srv/bbs); without one the letter is\n"
         "                     dropped\n"
         "  GATEPASS_TELNET    1: the caller's line speaks telnet; escape: the board keeps\n"
         "                     the telnet session but relays the door raw, so the door\n"
         "                     and dsz double 0xFF and negotiate nothing; 0 or unset:\n"
         "                     a clean byte stream\n"
         "  GATEPASS_CHARSET   the caller's character set: cp437 (unset), utf8 or auto\n"
         "  GATEPASS_DSZ_ESCAPE  1: the shipped dsz has sz escape every control\n"
         "                     character, for a board whose stream is not 8-bit clean\n"
         "  GATEPASS_HANGUP_FILE  a file made (empty) when the caller logs off on a line\n"
         "                     without a modem, for a board that hangs up on it\n"
         "  GATEPASS_HEADLESS  1: no sysop's screen or keys on the terminal of the door's\n"
         "                     standard streams (the board's own); 0 or unset: a terminal\n"
         "                     there is the sysop's\n"
         "  PCBDRIVE, PCBDIR, PCBNODE, WCNODEID\n"
         "                     replace %PCBDRIVE%, %PCBDIR%, %PCBNODE%, %WCNODEID% in the\n"
         "                     drop file's path\n"
         "  IRQ                the interrupt that %IRQ% stands for\n"
         "  PCBDAT             PCBOARD.DAT, when it is not beside PCBOARD.SYS\n"
         "  GATEPASS_HISTORY   the call history file, one JSON line per call (default\n"
         "                     gatepass-history.jsonl in the current directory); 0: none.\n"
         "                     Each call also gets a line in the system log\n"
         "  GATEPASS_CONSOLE_DIR  where the nodes' console sockets are (default\n"
         "                     $XDG_RUNTIME_DIR/gatepass, else /tmp/gatepass-UID)\n"
         "\n"
         "Exit status: 0 back to the BBS (also after a local run or a fatal error),\n"
         "62 the caller logged off in the door (1 with CALLINFO.BBS or USERINFO.DAT);\n"
         "only on a serial port does the door hang the modem up itself.\n"
         "See gatepass(1) and dsz(1).\n";
}

// Nothing is put between the name and the version here, so a space between them has to be part of
// one of the two constants.
std::string VersionText() { return std::string(kProgramName) + kProgramVersion + "\n"; }

std::string ShortUsageText() {
  return "Usage: gatepass CONFIG [LOCAL] [/FD] [/N] [%IRQ%]\n"
         "       gatepass --check CONFIG [LOCAL] | --attach [NODE] | --list | --history [DAYS]\n"
         "gatepass --help describes the options and the environment\n";
}

std::vector<std::string> CommandWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const size_t equals = word.find('=');
    const std::string option = word.substr(0, equals);
    if (equals != std::string::npos && (option == "--attach" || option == "--history")) {
      words.push_back(option);
      words.push_back(word.substr(equals + 1));
    } else {
      words.push_back(word);
    }
  }
  return words;
}

std::optional<std::string> SelfDescription(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") return UsageText();
    if (arg == "--version" || arg == "-V" || arg == "-v") return VersionText();
  }
  return std::nullopt;
}

std::optional<std::string> CommandLineSlip(const std::vector<std::string>& args) {
  if (args.empty()) return "gatepass: no configuration file given\n" + ShortUsageText();
  static const std::vector<std::string> kOptions = {"--help",   "--version", "--check",
                                                    "--attach", "--list",    "--history"};
  // The door's own options begin with / (and LOCAL has none): a word with a
  // leading -- anywhere, or a first word with a leading -, is a sysop's try at
  // an option, never the configuration file. (A later word may be an option's
  // value: --history -3.)
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || (i > 0 && arg[1] != '-')) continue;
    if (std::find(kOptions.begin(), kOptions.end(), arg) != kOptions.end()) continue;
    return "gatepass: unknown option \"" + arg + "\"; gatepass --help lists the options\n";
  }
  if (args.size() == 1 && args[0] == "--check") {
    return "gatepass: --check needs the configuration file: gatepass --check CONFIG [LOCAL]\n";
  }
  return std::nullopt;
}

}  // namespace gatepass::door
