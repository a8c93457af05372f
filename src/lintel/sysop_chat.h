// The two longer sysop functions behind F10 and F5. Both run inside GetInput
// and return into it with the interrupted input's text put back.
#pragma once

namespace gatepass::lintel {

// Chat with the caller until the sysop presses Escape; the minutes spent are
// given back to the caller.
void SysopChat();

}  // namespace gatepass::lintel
