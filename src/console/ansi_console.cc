#include "src/console/ansi_console.h"

#include <algorithm>
#include <array>

namespace gatepass::console {

namespace {

constexpr uint8_t kEsc = 0x1b;
// Longest escape sequence kept; a longer one is dropped up to its final byte.
constexpr size_t kMaxSequence = 32;
// A parameter larger than any screen distance; keeps the arithmetic small.
constexpr int kMaxParameter = 9999;

// ANSI colour numbers (30-37, 40-47) in PC colour order.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsParameterOrIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x3f; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7e; }

// The numeric parameters of one sequence, kept without allocating: a caller's
// coloured line brings one sequence every few characters. A sequence never
// has more parameters than it has bytes.
class Parameters {
 public:
  void clear() { size_ = 0; }
  void push_back(int value) {
    if (size_ < values_.size()) values_[size_++] = value;
  }
  size_t size() const { return size_; }
  int operator[](size_t index) const { return values_[index]; }
  const int* begin() const { return values_.data(); }
  const int* end() const { return values_.data() + size_; }

 private:
  std::array<int, kMaxSequence> values_;  // only the first size_ are set
  size_t size_ = 0;
};

// The numeric parameters of a sequence body ("1;31"); an empty one is -1 (use
// the default). False for bodies BBS terminals do not act on (private markers
// such as "?25", intermediates, sub-parameters).
bool ParseParameters(std::string_view body, Parameters& out) {
  out.clear();
  int value = -1;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kMaxParameter);
    } else if (c == ';') {
      out.push_back(value);
      value = -1;
    } else {
      return false;
    }
  }
  out.push_back(value);
  return true;
}

int Parameter(const Parameters& params, size_t index, int fallback) {
  if (index >= params.size() || params[index] <= 0) return fallback;
  return params[index];
}

uint8_t ApplyGraphicRendition(uint8_t attr, const Parameters& params) {
  int fg = attr & 7;
  bool bright = (attr & 8) != 0;
  int bg = (attr >> 4) & 7;
  bool blink = (attr & 0x80) != 0;
  for (int p : params) {
    if (p <= 0) {
      fg = 7;
      bg = 0;
      bright = false;
      blink = false;
    } else if (p == 1) {
      bright = true;
    } else if (p == 2 || p == 22) {
      bright = false;
    } else if (p == 5 || p == 6) {
      blink = true;
    } else if (p == 25) {
      blink = false;
    } else if (p == 7) {
      std::swap(fg, bg);
    } else if (p >= 30 && p <= 37) {
      fg = kAnsiToPc[p - 30];
    } else if (p == 39) {
      fg = 7;
    } else if (p >= 40 && p <= 47) {
      bg = kAnsiToPc[p - 40];
    } else if (p == 49) {
      bg = 0;
    }
  }
  return static_cast<uint8_t>((blink ? 0x80 : 0) | (bg << 4) | (bright ? 8 : 0) | fg);
}

void (*g_bell)() = nullptr;

}  // namespace

void SetBell(void (*bell)()) { g_bell = bell; }

void AnsiConsole::Reset() {
  pending_.clear();
  skipping_ = false;
  saved_row_ = 1;
  saved_column_ = 1;
}

void AnsiConsole::Write(std::string_view bytes) {
  // Printable bytes go to the screen in runs, straight from `bytes`: a run
  // only grows while no sequence is pending, so its bytes stand together.
  size_t glyphs_from = 0;
  size_t glyphs = 0;
  auto flush = [&] {
    if (glyphs > 0) screen_.Print(bytes.substr(glyphs_from, glyphs));
    glyphs = 0;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (skipping_) {
      if (IsParameterOrIntermediate(b)) continue;
      skipping_ = false;
      if (IsFinal(b)) continue;
      // Anything else ends the broken sequence and is handled as itself.
    } else if (!pending_.empty()) {
      if (b == kEsc) {
        pending_.assign(1, static_cast<char>(kEsc));
        continue;
      }
      if (pending_.size() == 1 || pending_[1] != '[') {
        // ESC, any intermediates (0x20-0x2F, as in a character-set choice)
        // and one final character: escapes no BBS terminal needs.
        if (pending_.size() == 1 && b == '[') {
          pending_.push_back('[');
          continue;
        }
        if (b >= 0x20 && b <= 0x2f && pending_.size() < kMaxSequence) {
          pending_.push_back(static_cast<char>(b));
          continue;
        }
        pending_.clear();
        if (b >= 0x20) continue;
      } else if (IsParameterOrIntermediate(b)) {
        if (pending_.size() >= kMaxSequence) {
          pending_.clear();
          skipping_ = true;
        } else {
          pending_.push_back(static_cast<char>(b));
        }
        continue;
      } else if (IsFinal(b)) {
        pending_.push_back(static_cast<char>(b));
        Execute(std::string_view(pending_).substr(2));
        pending_.clear();
        continue;
      } else {
        // A control character or a high byte breaks the sequence off.
        pending_.clear();
      }
    }
    switch (b) {
      case kEsc: {
        flush();
        // A whole ESC [ sequence inside this write is carried out from the
        // bytes where they stand, as the byte-by-byte way above would: a
        // caller's coloured line holds one every few characters.
        size_t end = i + 2;
        if (end < bytes.size() && bytes[i + 1] == '[') {
          while (end < bytes.size() && end - i < kMaxSequence &&
                 IsParameterOrIntermediate(static_cast<uint8_t>(bytes[end]))) {
            ++end;
          }
          if (end < bytes.size() && IsFinal(static_cast<uint8_t>(bytes[end]))) {
            Execute(bytes.substr(i + 2, end + 1 - (i + 2)));
            i = end;
            break;
          }
        }
        pending_.assign(1, static_cast<char>(kEsc));
        break;
      }
      case 0:
      case 7:
      case 8:
      case 9:
      case 10:
      case 13:
        flush();
        Control(b);
        break;
      default:
        if (glyphs == 0) glyphs_from = i;
        ++glyphs;
    }
  }
  flush();
}

void AnsiConsole::Control(uint8_t byte) {
  const int row = screen_.Row();
  const int column = screen_.Column();
  switch (byte) {
    case 7:
      if (g_bell) g_bell();
      break;
    case 8:
      screen_.Locate(row, std::max(column - 1, 1));
      break;
    case 9:
      screen_.Locate(row, std::min((column - 1) / 8 * 8 + 9, CellScreen::kColumns));
      break;
    case 10:
      screen_.LineFeed();
      break;
    case 13:
      screen_.Locate(row, 1);
      break;
    default:
      break;  // NUL: padding, nothing to show
  }
}

// `sequence` is what followed ESC [: the parameters and the final byte. Rows
// stay inside the scrolling window, so a caller's screen never lands on the
// sysop's status rows.
void AnsiConsole::Execute(std::string_view sequence) {
  const char final_byte = sequence.back();
  Parameters params;
  if (!ParseParameters(sequence.substr(0, sequence.size() - 1), params)) return;
  const int top = screen_.WindowTop();
  const int bottom = screen_.WindowBottom();
  const int row = std::clamp(screen_.Row(), top, bottom);
  const int column = screen_.Column();
  auto place = [&](int r, int c) {
    screen_.Locate(std::clamp(r, top, bottom), std::clamp(c, 1, CellScreen::kColumns));
  };
  auto blank = [&](int r, int from, int to) {
    for (int c = from; c <= to; ++c) screen_.Put(r, c, ' ', screen_.Attribute());
  };
  switch (final_byte) {
    case 'H':
    case 'f':
      place(Parameter(params, 0, 1), Parameter(params, 1, 1));
      break;
    case 'A':
      place(row - Parameter(params, 0, 1), column);
      break;
    case 'B':
      place(row + Parameter(params, 0, 1), column);
      break;
    case 'C':
      place(row, column + Parameter(params, 0, 1));
      break;
    case 'D':
      place(row, column - Parameter(params, 0, 1));
      break;
    case 's':
      saved_row_ = screen_.Row();
      saved_column_ = column;
      break;
    case 'u':
      place(saved_row_, saved_column_);
      break;
    case 'J': {
      const int mode = params[0] < 0 ? 0 : params[0];
      if (mode == 2) {
        for (int r = top; r <= bottom; ++r) blank(r, 1, CellScreen::kColumns);
        place(top, 1);
      } else if (mode == 0) {
        blank(row, column, CellScreen::kColumns);
        for (int r = row + 1; r <= bottom; ++r) blank(r, 1, CellScreen::kColumns);
      } else if (mode == 1) {
        for (int r = top; r < row; ++r) blank(r, 1, CellScreen::kColumns);
        blank(row, 1, column);
      }
      break;
    }
    case 'K': {
      const int mode = params[0] < 0 ? 0 : params[0];
      const int r = screen_.Row();
      if (mode == 0) blank(r, column, CellScreen::kColumns);
      if (mode == 1) blank(r, 1, column);
      if (mode == 2) blank(r, 1, CellScreen::kColumns);
      break;
    }
    case 'm':
      screen_.SetAttribute(ApplyGraphicRendition(screen_.Attribute(), params));
      break;
    default:
      break;  // unknown: swallowed
  }
}

AnsiConsole& ConsoleDevice() {
  static AnsiConsole console(Screen());
  return console;
}

}  // namespace gatepass::console
