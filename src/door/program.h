// The door program's main line.
#pragma once

namespace gatepass::door {

// Runs the door for one caller; returns only through the program's end.
int RunDoor(int argc, char** argv);

}  // namespace gatepass::door
