// Text-file display with paging, early stop and animated files.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::lintel {

// `path` is trimmed in place. After an early stop InputText holds "E" or "e".
void ShowFile(std::string& path, int16_t pause_at_end, int16_t clear_first);

}  // namespace gatepass::lintel
