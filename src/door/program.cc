#include "src/door/program.h"

#include <cstdio>

namespace gatepass::door {

int RunDoor(int, char**) {
  std::fputs("gatepass: the door's screens are not built yet\n", stderr);
  return 0;
}

}  // namespace gatepass::door
