// Sending a file to the caller through the external transfer driver: the time
// estimate, the protocol screen, the confirmation and the driver run.
#pragma once

#include <cstdint>
#include <string>

#include "src/door/navigation.h"

namespace gatepass::door {

enum class DownloadKind {
  kOffer,     // the offered file: admission check, transfer log, upgrade
  kFileList,  // the partial file list: sent and forgotten
};

// The whole download; returns the screen that follows it.
Screen RunDownload(DownloadKind kind);

// 1920 for a LOCAL connection, else the connect speed's leading number / 10.
int32_t CharactersPerSecond(const std::string& connect_speed);

// Minutes to send `file_size` bytes, rounded halves to even. A connection too
// slow to give a whole character per second has no estimate: it counts as 0
// minutes rather than dividing by zero.
int64_t MinutesNeeded(int64_t file_size, int32_t characters_per_second);

}  // namespace gatepass::door
