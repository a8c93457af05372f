// Text that came from outside the door (a caller's name, a drop file's or
// another door's words, a driver's messages) on its way to a sysop's terminal
// or a log: every control character is shown as a visible escape, so that no
// such text can move a terminal's cursor, set its title, ring its bell, or
// split a log line and forge the next one.
#pragma once

#include <string>
#include <string_view>

namespace gatepass::platform {

// `text` with each control character written as an escape a reader can see:
// the C0 codes (line ends and tabs included) and DEL as \xNN; a C1 code
// written in UTF-8 (U+0080 to U+009F, which a terminal may take as CSI, OSC
// or ST) as \u00NN; and a byte that begins no valid UTF-8 character (a raw
// C1 byte among them) as \xNN. Everything else passes as it is, the backslash
// too, so that a DOS path reads as typed. What comes out holds no control
// character and is valid UTF-8.
std::string VisibleText(std::string_view text);

// The same for text made of lines (a report, what a driver wrote on its
// standard error): a line feed, or a carriage return and a line feed, stays
// a line end "\n"; any other control character is escaped as above.
std::string VisibleLines(std::string_view text);

}  // namespace gatepass::platform
