// The sysop's shell (F5): the caller waits while the sysop works at a prompt.
#pragma once

namespace gatepass::lintel {

// Hands the sysop's terminal to the shell and puts the caller's screen back
// when the sysop leaves it.
void SysopShell();

}  // namespace gatepass::lintel
