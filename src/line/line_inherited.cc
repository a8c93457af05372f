/*
 * Takes descriptors the door already holds as the caller's line; with owned=false, Close restores
 * their settings but leaves them open.
 */
#include "src/line/line_backends.h"
#include "src/platform/errors.h"

namespace gatepass::line {

int16_t InheritedLine::Open(int16_t, int16_t&, int16_t data_bits, int16_t parity, int32_t speed,
                            int16_t flow, int16_t) {
  Close();
  if (in_ < 0 || out_ < 0) return platform::kErrDeviceUnavailable;
  return Attach(in_, out_, /*owned=*/false, data_bits, parity, speed, flow);
}

}  // namespace gatepass::line
