// The wide-character curses interface (add_wch, cchar_t).
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "src/console/screen_layout.h"
#include "src/console/terminal.h"
#include "src/console/terminal_type.h"
#include "src/platform/cp437.h"
#include "src/platform/process.h"
#include "src/platform/standard_error.h"

namespace gatepass::console {

namespace {

// How long a lone Escape waits for the key that would make it Alt-X or Alt-N.
constexpr int kEscapeWaitMs = 30;
// How long ncurses waits for the rest of a function key's sequence.
constexpr int kFunctionKeyDelayMs = 25;
// The local screen needs the caller's 23 rows and at least one status row.
constexpr int kNeededRows = kLeastRows;
constexpr int kNeededColumns = kLeastColumns;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the curses colour numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string Extended(unsigned char scan) { return std::string{'\0', static_cast<char>(scan)}; }

// What a kill of the door needs to give the terminal back without curses
// (which is not safe inside a signal handler): the modes found before curses
// took the terminal, and the terminal's own strings for leaving full-screen
// mode, looked up while curses was set up.
termios g_shell_modes{};
bool g_have_shell_modes = false;
char g_leave_screen[256];
size_t g_leave_screen_length = 0;
volatile sig_atomic_t g_curses_holds_terminal = 0;

// Curses takes the terminal or gives it back. While it holds the terminal
// that standard error writes to, the door's messages wait for its end, so
// that leaving the screen does not wipe them.
void CursesHoldsTerminal(bool holds) {
  g_curses_holds_terminal = holds ? 1 : 0;
  platform::HoldStandardError(holds && platform::SameFileOrDevice(STDERR_FILENO, STDOUT_FILENO));
}

void RestoreTerminalAtKill() {
  if (!g_curses_holds_terminal) return;
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, g_leave_screen, g_leave_screen_length);
  if (g_have_shell_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_modes);
}

void NoteLeaveScreenStrings() {
  g_leave_screen_length = 0;
  for (const char* name : {"sgr0", "rmkx", "cnorm", "rmcup"}) {
    char* text = tigetstr(const_cast<char*>(name));
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) continue;
    const size_t length = std::strlen(text);
    if (g_leave_screen_length + length > sizeof g_leave_screen) break;
    std::memcpy(g_leave_screen + g_leave_screen_length, text, length);
    g_leave_screen_length += length;
  }
}

// The one curses screen the keyboard and the renderer share.
struct Session {
  SCREEN* screen = nullptr;
  bool suspended = false;
  bool closed = false;
  // The terminal hung up (the sysop's session is gone): nothing more is read
  // from it or drawn on it, so the input loop does not wake for it forever.
  bool gone = false;
  bool full_redraw = true;
  bool sixteen_colours = false;  // bright colours are their own, not bold
  bool colour = false;
  // The locale cannot show Unicode: frames in the terminal's line-drawing
  // set, other glyphs as ASCII stand-ins.
  bool ascii_only = false;
  // Smaller than 80x24: nothing of the screen is drawn until the terminal is
  // resized. The door gives the terminal back and reads no keys meanwhile;
  // an attached console keeps it (see keeps_when_too_small).
  bool too_small = false;
  // An attached console's terminal is its own: while too small it keeps
  // curses, says so on its top row and still reads `leave_key`, so that the
  // sysop can always get out; every other key is dropped unseen.
  bool keeps_when_too_small = false;
  char leave_key = 0;
  // What the bottom row of a 24-row terminal shows, and whether the renderer
  // has a note that it could show there.
  BottomView bottom = BottomView::kFirstStatusRow;
  bool has_note = false;

  ~Session() { Close(); }
  void Close() {
    if (closed || screen == nullptr) return;
    closed = true;
    g_curses_holds_terminal = 0;
    if (!suspended && (!too_small || keeps_when_too_small)) endwin();
    delscreen(screen);
    // The screen is left: what the door said meanwhile can be read now.
    CursesHoldsTerminal(false);
  }
  // The screen can be drawn and keys read.
  bool Usable() const { return !closed && !suspended && !gone && !too_small; }
  // Curses holds the terminal and reads from it (a too-small attached
  // console's included).
  bool Holding() const {
    return !closed && !suspended && !gone && (!too_small || keeps_when_too_small);
  }
  ScreenLayout Layout() const { return LayOutScreen(LINES, COLS, bottom, has_note); }

  // Called on every look at the terminal: leaves it when it has become too
  // small (the sysop learns why on standard error, which then reads cleanly
  // on the terminal's own screen), and takes it back when it is big enough.
  void CheckSize() {
    if (closed || suspended || gone) return;
    if (keeps_when_too_small) {
      const bool small = LINES < kNeededRows || COLS < kNeededColumns;
      if (small != too_small) full_redraw = true;
      too_small = small;
      return;
    }
    if (!too_small) {
      if (LINES >= kNeededRows && COLS >= kNeededColumns) return;
      const int rows = LINES;
      const int columns = COLS;
      def_prog_mode();
      endwin();
      CursesHoldsTerminal(false);
      too_small = true;
      SayTooSmall(rows, columns);
      return;
    }
    pollfd polled{STDIN_FILENO, 0, 0};
    if (poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      gone = true;
      return;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row < kNeededRows ||
        size.ws_col < kNeededColumns) {
      return;
    }
    too_small = false;
    resize_term(size.ws_row, size.ws_col);
    reset_prog_mode();
    CursesHoldsTerminal(true);
    // What was typed meanwhile was typed at the shell's screen, not the door.
    flushinp();
    full_redraw = true;
  }

  static void SayTooSmall(int rows, int columns) {
    platform::WriteStandardError(
        "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
        ", smaller than the sysop's 80x25 screen (80x24 at the least): running "
        "without it until the terminal is resized");
  }
};

class CursesKeyboard : public Keyboard {
 public:
  explicit CursesKeyboard(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  std::string ReadKey() override {
    session_->CheckSize();
    if (!session_->Holding()) return {};
    for (;;) {
      wint_t key = 0;
      const int kind = wget_wch(stdscr, &key);
      if (kind == ERR) {
        NoteHangUp();
        return {};
      }
      if (session_->too_small) {
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
          session_->full_redraw = true;  // the message names the new size
          session_->CheckSize();
        }
        if (kind == OK && key == static_cast<wint_t>(session_->leave_key)) {
          return std::string(1, session_->leave_key);
        }
        continue;
      }
      if (kind == KEY_CODE_YES) {
        if (key == KEY_RESIZE) {
          session_->full_redraw = true;
          session_->CheckSize();
          if (!session_->Holding()) return {};
          continue;
        }
        // End, which no sysop key needs, is the renderer's own on a terminal
        // with room for one status row: it steps that row through the first
        // status row, the second and the note.
        if (key == KEY_END && session_->Layout().one_status_row) {
          session_->bottom = NextBottomView(session_->bottom, session_->has_note);
          session_->full_redraw = true;
          continue;
        }
        std::string mapped = FromKeyCode(key);
        if (mapped.empty()) continue;  // a key with no DOS meaning
        return mapped;
      }
      if (key == 27) return AfterEscape();
      std::string mapped = FromCharacter(key);
      if (!mapped.empty()) return mapped;
    }
  }

  int Fd() const override { return session_->Holding() ? STDIN_FILENO : -1; }

  bool HungUp() const override { return session_->gone; }

 private:
  void NoteHangUp() {
    pollfd polled{STDIN_FILENO, POLLIN, 0};
    if (poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      session_->gone = true;
    }
  }

  // An Alt combination reaches a terminal as Escape and the key, close
  // behind it. It is the sysop's extended key, a 0 byte and the key's scan
  // code (Alt-X and Alt-N are sysop keys; the rest mean nothing to the door),
  // never Escape and the letter: that letter would answer the caller's prompt.
  // An Alt combination with no scan code is dropped.
  std::string AfterEscape() {
    wtimeout(stdscr, kEscapeWaitMs);
    wint_t next = 0;
    const int kind = wget_wch(stdscr, &next);
    nodelay(stdscr, TRUE);
    if (kind == OK) {
      if (next == 27) {  // Escape pressed twice: two Escapes
        unget_wch(static_cast<wchar_t>(next));
        return "\x1b";
      }
      const unsigned char scan = AltScanCode(next);
      return scan != 0 ? Extended(scan) : std::string();
    }
    if (kind == KEY_CODE_YES) ungetch(static_cast<int>(next));
    return "\x1b";
  }

  // The PC keyboard's scan code of Alt and `key`, 0 when it has none.
  static unsigned char AltScanCode(wint_t key) {
    static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr unsigned char kRowStart[] = {0x10, 0x1E, 0x2C};
    if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; kRows[row][i] != '\0'; ++i) {
        if (key == static_cast<wint_t>(kRows[row][i])) {
          return static_cast<unsigned char>(kRowStart[row] + i);
        }
      }
    }
    if (key >= '1' && key <= '9') return static_cast<unsigned char>(0x78 + (key - '1'));
    if (key == '0') return 0x81;
    if (key == '-') return 0x82;
    if (key == '=') return 0x83;
    return 0;
  }

  static std::string FromKeyCode(wint_t key) {
    if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10))) {
      return Extended(static_cast<unsigned char>(0x3B + (key - KEY_F(1))));
    }
    switch (key) {
      case KEY_HOME:
        return Extended(0x47);
      case KEY_UP:
        return Extended(0x48);
      case KEY_PPAGE:
        return Extended(0x49);
      case KEY_LEFT:
        return Extended(0x4B);
      case KEY_RIGHT:
        return Extended(0x4D);
      case KEY_END:
        return Extended(0x4F);
      case KEY_DOWN:
        return Extended(0x50);
      case KEY_NPAGE:
        return Extended(0x51);
      case KEY_IC:
        return Extended(0x52);
      case KEY_DC:
        return Extended(0x53);
      case KEY_BACKSPACE:
        return "\b";
      case KEY_ENTER:
        return "\r";
      default:
        return {};
    }
  }

  // A typed character as the PC keyboard would give it: code page 437, with
  // Enter as 13 and Backspace as 8; characters the code page lacks are dropped.
  static std::string FromCharacter(wint_t key) {
    if (key == 0) return Extended(0x03);  // Ctrl-@, an extended key on the PC
    if (key == '\n') return "\r";
    if (key == 127) return "\b";
    std::optional<uint8_t> code = platform::Cp437FromUnicode(static_cast<char32_t>(key));
    if (!code) return {};
    return std::string(1, static_cast<char>(*code));
  }

  std::shared_ptr<Session> session_;
};

class CursesRenderer : public Renderer {
 public:
  explicit CursesRenderer(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  void Present(const CellScreen& screen) override {
    session_->CheckSize();
    if (session_->Holding() && session_->too_small) {
      if (session_->full_redraw) PresentTooSmall();
      return;
    }
    if (!session_->Usable()) return;
    const ScreenLayout layout = session_->Layout();
    const bool full = session_->full_redraw || layout != drawn_layout_;
    if (!full && !note_changed_ && screen.version() == drawn_version_) return;
    if (full) werase(stdscr);
    // The shadow is kept per terminal row: a layout that puts another cell
    // row there is drawn in full.
    for (size_t i = 0; i < layout.rows.size(); ++i) {
      const int r = layout.rows[i];
      const int at = static_cast<int>(i) + 1;
      if (r == ScreenLayout::kNote) {
        if (!full && !note_changed_) continue;
        wattrset(stdscr, A_NORMAL);
        mvwaddnstr(stdscr, at - 1, 0, note_.c_str(), COLS);
        wclrtoeol(stdscr);
        continue;
      }
      for (int c = 1; c <= CellScreen::kColumns; ++c) {
        const Cell& cell = screen.At(r, c);
        Cell& shadow = shadow_[(at - 1) * CellScreen::kColumns + (c - 1)];
        if (!full && cell == shadow) continue;
        Draw(at, c, cell);
        shadow = cell;
      }
    }
    note_changed_ = false;
    if (full) clearok(curscr, TRUE);
    session_->full_redraw = false;
    drawn_layout_ = layout;
    // The cursor shows where its cell row stands; on a row the terminal has
    // no room for it is hidden.
    const int cursor_row = layout.TerminalRowOf(screen.Row());
    curs_set(screen.CursorVisible() && cursor_row != 0 ? 1 : 0);
    wmove(stdscr, (cursor_row != 0 ? cursor_row : 1) - 1, screen.Column() - 1);
    wrefresh(stdscr);
    drawn_version_ = screen.version();
  }

  void Suspend() override {
    if (!session_->Holding()) return;
    def_prog_mode();
    endwin();
    CursesHoldsTerminal(false);
    session_->suspended = true;
  }

  void Resume() override {
    if (session_->closed || !session_->suspended) return;
    session_->suspended = false;
    reset_prog_mode();
    CursesHoldsTerminal(true);
    session_->full_redraw = true;  // the shell drew over everything
    wrefresh(stdscr);
  }

  void Shutdown() override { session_->Close(); }

  void Beep() override {
    if (session_->Usable()) beep();
  }

  void ShowNote(std::string_view text) override {
    if (text == note_) return;
    note_ = std::string(text);
    note_changed_ = true;
    session_->has_note = !note_.empty();
  }

 private:
  // An attached console's terminal without room for the screen: one line
  // says so and how to leave, cut to the terminal's width.
  void PresentTooSmall() {
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    const std::string said = "the terminal is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) +
                             ", smaller than 80x24: " + KeyName(session_->leave_key) + " leaves";
    mvwaddnstr(stdscr, 0, 0, said.c_str(), COLS);
    curs_set(0);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    session_->full_redraw = false;
  }

  static std::string KeyName(char key) {
    if (key > 0 && key < 32) return std::string("Ctrl-") + static_cast<char>(key + 64);
    return std::string(1, key);
  }

  void Draw(int row, int column, const Cell& cell) {
    const int fg = cell.attr & 15;
    const int bg = (cell.attr >> 4) & 7;
    attr_t attrs = (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (session_->colour && session_->sixteen_colours) {
      pair = static_cast<short>(1 + bg * 16 + fg);
    } else if (session_->colour) {
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
    } else {
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
    }
    if (session_->ascii_only) {
      mvwaddch(stdscr, row - 1, column - 1, PlainGlyph(cell.ch) | attrs | COLOR_PAIR(pair));
      return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(platform::Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t glyph;
    setcchar(&glyph, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row - 1, column - 1, &glyph);
  }

  static chtype PlainGlyph(uint8_t byte) {
    switch (platform::Cp437FramePiece(byte)) {
      case platform::FramePiece::kHorizontal:
        return ACS_HLINE;
      case platform::FramePiece::kVertical:
        return ACS_VLINE;
      case platform::FramePiece::kTopLeft:
        return ACS_ULCORNER;
      case platform::FramePiece::kTopRight:
        return ACS_URCORNER;
      case platform::FramePiece::kBottomLeft:
        return ACS_LLCORNER;
      case platform::FramePiece::kBottomRight:
        return ACS_LRCORNER;
      case platform::FramePiece::kTeeRight:
        return ACS_LTEE;
      case platform::FramePiece::kTeeLeft:
        return ACS_RTEE;
      case platform::FramePiece::kTeeDown:
        return ACS_TTEE;
      case platform::FramePiece::kTeeUp:
        return ACS_BTEE;
      case platform::FramePiece::kCross:
        return ACS_PLUS;
      case platform::FramePiece::kFullBlock:
        return ACS_BLOCK;
      case platform::FramePiece::kShade:
        return ACS_CKBOARD;
      case platform::FramePiece::kNone:
        break;
    }
    return static_cast<chtype>(static_cast<unsigned char>(platform::Cp437AsciiStandIn(byte)));
  }

  std::shared_ptr<Session> session_;
  std::array<Cell, CellScreen::kRows * CellScreen::kColumns> shadow_{};
  uint64_t drawn_version_ = 0;
  ScreenLayout drawn_layout_;
  std::string note_;
  bool note_changed_ = false;
};

void SetUpColours(Session& session) {
  if (!has_colors() || start_color() == ERR) return;
  session.colour = true;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    session.sixteen_colours = true;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        const short curses_fg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(1 + bg * 16 + fg), curses_fg, kPcToCurses[bg]);
      }
    }
    return;
  }
  // Eight colours: pair 0 stands for black on black, the rest are bg * 8 + fg.
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 8; ++fg) {
      const int pair = bg * 8 + fg;
      if (pair != 0 && pair < COLOR_PAIRS) {
        init_pair(static_cast<short>(pair), kPcToCurses[fg], kPcToCurses[bg]);
      }
    }
  }
}

// True when the caller's line is this very terminal, whose screen the
// sysop's view must never reach.
bool LineIsOurTerminal() {
  const std::string line = platform::GetEnv("GATEPASS_LINE");
  if (line == "stdio" || line == "fd:0" || line == "fd:1") return true;
  if (line.empty() || line.rfind("fd:", 0) == 0) return false;
  struct stat device {};
  struct stat terminal {};
  if (stat(line.c_str(), &device) != 0 || fstat(STDIN_FILENO, &terminal) != 0) return false;
  return S_ISCHR(device.st_mode) && device.st_rdev == terminal.st_rdev;
}

// Why a terminal the door was started in cannot show the sysop's screen, or
// empty when it can. Without a terminal (a board that runs its doors in the
// background) nothing is said: running headless is what is expected then.
std::string TerminalProblem() {
  const std::string term = platform::GetEnv("TERM");
  if (term.empty()) return "TERM is not set";
  if (term == "dumb") return "TERM is \"dumb\"";
  return {};
}

void SayHeadless(const std::string& problem) {
  platform::WriteStandardError(problem +
                               ": no sysop's screen and keys, the door runs without them");
}

SysopTerminal Headless() {
  return SysopTerminal{std::make_unique<HeadlessKeyboard>(), std::make_unique<HeadlessRenderer>()};
}

// Curses on this process's standard input and output; `problem` says why
// not when the terminal cannot be used. With a `leave_key` the terminal is
// kept while too small, and that key still read.
SysopTerminal OpenCurses(std::string& problem, char leave_key) {
  problem = TerminalProblem();
  if (!problem.empty()) return Headless();
  std::setlocale(LC_ALL, "");
  g_have_shell_modes = tcgetattr(STDIN_FILENO, &g_shell_modes) == 0;
  auto session = std::make_shared<Session>();
  session->keeps_when_too_small = leave_key != 0;
  session->leave_key = leave_key;
  // newterm, unlike initscr, reports an unknown terminal type instead of
  // printing a message and exiting.
  session->screen = newterm(nullptr, stdout, stdin);
  if (session->screen == nullptr) {
    problem =
        "TERM \"" + platform::GetEnv("TERM") + "\" is a terminal type this system does not know";
    return Headless();
  }
  set_term(session->screen);
  raw();  // Ctrl-C and Ctrl-Z are keys for the door, not signals
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(kFunctionKeyDelayMs);
  SetUpColours(*session);
  session->ascii_only = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
  NoteLeaveScreenStrings();
  CursesHoldsTerminal(true);
  // After newterm, which installs handlers of its own for a kill.
  platform::AddKillRestore(&RestoreTerminalAtKill);
  platform::InstallEndSignals();
  session->CheckSize();
  return SysopTerminal{std::make_unique<CursesKeyboard>(session),
                       std::make_unique<CursesRenderer>(session)};
}

}  // namespace

SysopTerminal OpenSysopTerminal() {
  const platform::HeadlessSetting setting = platform::ReadHeadlessSetting();
  if (setting.headless) {
    if (!setting.problem.empty())
      platform::WriteStandardError(setting.problem + ": the door runs headless");
    return Headless();
  }
  if (LineIsOurTerminal() || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return Headless();
  std::string problem;
  SysopTerminal terminal = OpenCurses(problem, 0);
  if (!problem.empty()) SayHeadless(problem);
  return terminal;
}

std::string SysopTerminalProblem() {
  if (LineIsOurTerminal()) return "the terminal is the caller's line";
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return "standard input and output are not a terminal";
  }
  if (std::string problem = TerminalProblem(); !problem.empty()) return problem;
  if (!TerminalTypeKnown(STDOUT_FILENO)) {
    return "TERM \"" + platform::GetEnv("TERM") + "\" is a terminal type this system does not know";
  }
  return {};
}

SysopTerminal OpenAttachTerminal(std::string& problem, char leave_key) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    problem = "standard input and output are not a terminal";
    return Headless();
  }
  return OpenCurses(problem, leave_key);
}

}  // namespace gatepass::console
