// The figures of a transfer in progress, as the sysop reads them: how much of
// the file has gone, how fast, and how long the rest will take.
#pragma once

#include <cstdint>
#include <string>

namespace gatepass::display {

struct TransferFigures {
  std::string name;   // the file's name, without its folder
  int64_t total = 0;  // the file's size
  // Bytes the sender has read of the file, at most `total`; -1 until it has
  // opened the file (it waits for the receiver first).
  int64_t sent = -1;
  // Milliseconds since the sender was first seen with the file open, and
  // what it had read by then (the door looks once a second).
  int64_t elapsed_ms = 0;
  int64_t sent_at_start = 0;
};

// The rate over the whole transfer so far: the bytes read since the sender
// was first seen with the file, over the time since. 0 in its first second,
// or while nothing moves.
int64_t BytesPerSecond(const TransferFigures& figures);
// Seconds until the rest has gone at that rate; -1 when there is no rate.
int64_t SecondsLeft(const TransferFigures& figures);
// "512 bytes", "1.2 KB", "4.0 MB", "2.5 GB" (units of 1024).
std::string SizeText(int64_t bytes);
// "0:47", "12:05", "1:02:03".
std::string DurationText(int64_t seconds);
// "BOARD.ZIP 1.2 MB of 4.0 MB, 960 cps, 0:47 left", or before the sender has
// the file "BOARD.ZIP 4.0 MB, waiting for the receiver".
std::string TransferProgressText(const TransferFigures& figures);

}  // namespace gatepass::display
