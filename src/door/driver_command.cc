/*
 * Finds a protocol by its letter, joins the configured port, the protocol's arguments and the file
 * into one command text, then quotes that text word by word for the shell. Quoting comes last, so
 * a blank inside a configured value separates words there too.
 */
#include "src/door/driver_command.h"

#include "src/platform/commands.h"

namespace gatepass::door {

namespace {

// The blanks around each arguments text keep it apart from the interrupt before it and the file
// after it.
constexpr Protocol kProtocols[] = {
    {'X', " ha bo sx ", " via XModem"}, {'C', " ha bo sx ", " via XModem/CRC"},
    {'Y', " ha bo sb ", " via YModem"}, {'G', " ha bo sb -k ", " via YModem"},
    {'Z', " ha bo sz ", " via ZModem"}, {'M', " ha bo sz -m ", " via Moby-Turbo"},
};

// An allow list: any other character, such as a backslash or a byte above 0x7F, gets the word
// quoted.
bool PlainWord(const std::string& word) {
  for (char c : word) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == ',' || c == '.' || c == '_' || c == '-' || c == '/' || c == ':' || c == '+' ||
                 c == '=' || c == '@';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

const Protocol* FindProtocol(char letter) {
  for (const Protocol& p : kProtocols) {
    if (p.letter == letter) return &p;
  }
  return nullptr;
}

std::string DriverCommand(const Protocol& protocol, const std::string& port_address,
                          const std::string& port_irq, const std::string& file) {
  return "dsz portx " + port_address + "," + port_irq + protocol.arguments + file;
}

std::string ShellCommand(const std::string& command) {
  std::string shell;
  size_t i = 0;
  while (i < command.size()) {
    if (command[i] == ' ' || command[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = command.find_first_of(" \t", i);
    if (end == std::string::npos) end = command.size();
    std::string word = command.substr(i, end - i);
    if (!shell.empty()) shell += ' ';
    shell += PlainWord(word) ? word : platform::ShellQuoted(word);
    i = end;
  }
  return shell;
}

}  // namespace gatepass::door
