// The information menu: the overview (A), the partial file list shown (B) or
// sent (C), and the rate list (D), each switched on in the configuration.
#pragma once

#include <string>

#include "src/door/navigation.h"

namespace gatepass::door {

Screen InfoMenu();

// The text drawn for an option letter 'A'..'D', chosen from its enable line.
std::string OptionText(char option);

}  // namespace gatepass::door
