// The door's screens as a state machine: each step shows one screen, waits for
// the caller and returns the screen that comes next, so a long call never grows
// the stack however often the caller goes round.
#pragma once

namespace gatepass::door {

enum class Screen {
  kChoice,            // the first-level screen (R, I, Q, G)
  kInfoMenu,          // the information menu (A, B, C, D, Q)
  kOfferDownload,     // download of the offered file, with the upgrade on success
  kFileListDownload,  // download of the partial file list
  kQuit,              // back to the board; does not return
  kLogOff,            // log the caller off; does not return
};

// Runs one screen and returns the next one.
Screen RunStep(Screen screen);

// Runs the screens from `first` until the caller leaves the door.
[[noreturn]] void RunDoorSession(Screen first = Screen::kChoice);

}  // namespace gatepass::door
