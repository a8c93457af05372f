// term.h defines the terminfo capabilities as macros (lines, columns, ...),
// so it is kept out of every other file.
#include "src/console/terminal_type.h"

#include <curses.h>
#include <term.h>

namespace gatepass::console {

bool TerminalTypeKnown(int fd) {
  int found = 0;
  if (setupterm(nullptr, fd, &found) != OK || found != 1) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace gatepass::console
