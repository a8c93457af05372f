// The door's two ways out: back to the board (Q) and log-off (G).
#pragma once

namespace gatepass::door {

[[noreturn]] void QuitToBbs();
[[noreturn]] void LogOffFromDoor();

}  // namespace gatepass::door
