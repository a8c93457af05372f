// The drop files: the door's state, the readers of each BBS's file and the
// writers that give it back. It may use src/services and what lies below it.
#pragma once
