// The sysop's terminal: the keyboard (DOS key strings) and the renderer that
// mirrors the cell screen. Without a terminal both are headless: no keys, no
// drawing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "src/console/cell_screen.h"

namespace gatepass::console {

// An ordinary key is one character (Enter 13, Backspace 8, Escape 27); an
// extended key is a 0 byte followed by its scan code: F3 3D, F4 3E, F5 3F,
// F7 41, F8 42, F9 43, F10 44, Home 47, Up 48, Left 4B, Right 4D, Down 50,
// Alt-X 2D, Alt-N 31.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key without waiting; empty when none is pressed.
  virtual std::string ReadKey() = 0;
  // Descriptor to poll for keys, -1 when there is none.
  virtual int Fd() const = 0;
  // True once the sysop's terminal has hung up (closed, or its window gone):
  // no key will ever come again.
  virtual bool HungUp() const { return false; }
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Brings the terminal in line with the cells (cheap when nothing changed).
  virtual void Present(const CellScreen& screen) = 0;
  // Gives the terminal to another program (the sysop's shell) and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Restores the terminal for good; the program is ending.
  virtual void Shutdown() = 0;
  // Sounds the terminal's bell (the local screen's beep).
  virtual void Beep() {}
  // A line of the renderer's own below the 25 rows, where the terminal has
  // one, or in place of a status row on 24 rows when the sysop steps to it
  // (what an attached console is doing); empty clears it.
  virtual void ShowNote(std::string_view) {}
};

class HeadlessKeyboard : public Keyboard {
 public:
  std::string ReadKey() override { return {}; }
  int Fd() const override { return -1; }
};

class HeadlessRenderer : public Renderer {
 public:
  void Present(const CellScreen&) override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
};

// The sysop's terminal through ncurses, when the door has one that is not the
// caller's line. Returns the headless keyboard and renderer when there is none
// (GATEPASS_LINE=stdio or the line is this terminal, standard input or output
// not a terminal, TERM unset, "dumb" or unknown; for the last three, one line
// on standard error says so). A terminal smaller than 80x24 is left alone,
// with a line on standard error, until it is resized. On 80x24 the bottom row
// shows one of the two status rows at a time: the End key (kept from the
// door there) steps it through the first, the second and the note. Taller
// terminals show the 25 rows at their top left.
// With GATEPASS_HEADLESS=1 the terminal is never looked at: no screen, no
// keys, no word about its type or size.
struct SysopTerminal {
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Renderer> renderer;
};
SysopTerminal OpenSysopTerminal();

// Why the door's own terminal cannot be the sysop's screen and keys (none,
// the caller's line, TERM unset or "dumb"), or empty when it may be; nothing
// is opened. A local test run, where the sysop is the caller, cannot go on
// without it.
std::string SysopTerminalProblem();

// The terminal of `gatepass --attach`: the same screen and keys on this
// process's standard input and output, whatever line the environment names.
// `problem` says why there is none (not a terminal, TERM unusable). A
// terminal smaller than 80x24 is kept: its top row says it is too small and
// how to leave, `leave_key` is still read and every other key dropped, until
// it is resized.
SysopTerminal OpenAttachTerminal(std::string& problem, char leave_key);

}  // namespace gatepass::console
