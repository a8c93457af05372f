// The character set of the terminal the door's own commands print on.
#pragma once

namespace gatepass::platform {

// True when the user's locale (LANG, LC_ALL, LC_CTYPE) speaks UTF-8; takes the
// locale from the environment first.
bool LocaleIsUtf8();

}  // namespace gatepass::platform
