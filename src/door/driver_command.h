// The transfer driver's command lines: the protocol table and the command
// built from the configured port and file.
#pragma once

#include <string>

namespace gatepass::door {

struct Protocol {
  char letter;            // the key on the protocol screen
  const char* arguments;  // after "portx ADDR,IRQ"
  const char* log_text;   // ends the activity line of the download
};

// X, C, Y, G, Z and M; null for any other letter.
const Protocol* FindProtocol(char letter);

// "dsz portx " + address + "," + interrupt + arguments + file, every value
// inserted exactly as configured (blanks included, the path not upper-cased).
std::string DriverCommand(const Protocol& protocol, const std::string& port_address,
                          const std::string& port_irq, const std::string& file);

// The driver command as the shell must see it. The command interpreter split
// a command at blanks and took every other character literally; the shell
// would also act on quotes, "$", ";", globs and above all the backslashes of
// DOS paths. So each blank-separated word that is not plain is put in single
// quotes: the words stay the ones the driver always got, and nothing in a
// configured value can change what runs.
std::string ShellCommand(const std::string& command);

}  // namespace gatepass::door
