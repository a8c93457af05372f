// gatepass CONFIG [LOCAL] [/FD] [/N] [%IRQ%]
#include "src/door/program.h"

int main(int argc, char** argv) { return gatepass::door::RunDoor(argc, argv); }
