/*
 * Brackets a sysop's interruption of a running input: one call copies the shared door and
 * framework state, the other puts it back once the interruption ends.
 */
#include "src/lintel/interrupted_input.h"

#include "src/display/output.h"
#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/lintel/input.h"
#include "src/lintel/sysop_keys.h"

namespace gatepass::lintel {

InterruptedInput KeepInterruptedInput() {
  dropfile::DoorState& s = dropfile::State();
  InterruptedInput kept;
  console::SaveScreen(kept.image, 0, 1);
  kept.row = s.CursorRow;
  kept.column = s.CursorColumn;
  kept.text = s.InputText;
  kept.suppress_newline = Framework().SuppressInputNewline;
  Framework().SuppressInputNewline = 0;
  return kept;
}

void ResumeInterruptedInput(const InterruptedInput& kept) {
  dropfile::DoorState& s = dropfile::State();
  // The pause runs GetInput, which clears InputText and uses up the newline flag, so both are put
  // back only after it.
  PauseForEnter();
  RestoreScreen(kept.image);
  s.CursorRow = kept.row;
  s.CursorColumn = kept.column;
  display::PrintText("", 15, 0, 0, 0, s.CursorRow, s.CursorColumn, 0, 0, 0, 0);
  s.InputText = kept.text;
  Framework().SuppressInputNewline = kept.suppress_newline;
}

}  // namespace gatepass::lintel
