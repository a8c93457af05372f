// Whether this system's terminfo database knows the terminal type TERM names,
// asked the way ncurses asks when it takes a terminal, without taking it.
#pragma once

namespace gatepass::console {

bool TerminalTypeKnown(int fd);

}  // namespace gatepass::console
