// Test doubles of the platform services and a fixture that installs them.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/console/terminal.h"
#include "src/line/line.h"
#include "src/platform/clock.h"
#include "src/platform/commands.h"

namespace gatepass::testing {

// A caller's line in memory. Bytes queued with Feed() are read one by one;
// everything sent collects in sent(); events() records DTR, open and close in
// order ("open", "close", "dtr0", "dtr1", "send:<text>"). It is a serial port
// with a modem, as the classic kit's line always was, unless
// set_has_modem(false) makes it a line without one (a socket, a pty).
class FakeLine : public line::Line {
 public:
  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override;
  void PurgeInput() override { input_.clear(); }
  int16_t CharsWaiting() override;
  uint8_t ReadByte() override;
  int16_t CarrierLost() override { return open_ && !carrier_ ? 1 : 0; }
  void SendText(std::string_view text) override;
  void SetDtr(int16_t on) override { events_.push_back(on ? "dtr1" : "dtr0"); }
  bool HasModem() const override { return open_ && has_modem_; }
  void set_has_modem(bool on) { has_modem_ = on; }
  void Close() override;
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  int WakeAfterMs() override { return wake_after_ms_; }
  void set_wake_after_ms(int ms) { wake_after_ms_ = ms; }

  void Feed(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  void DropCarrier() { carrier_ = false; }
  void set_carrier(bool on) { carrier_ = on; }
  void set_fossil_answer(int16_t status) { fossil_answer_ = status; }
  void set_open_error(int16_t error) { open_error_ = error; }

  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  const std::vector<std::string>& events() const { return events_; }
  bool is_open() const { return open_; }
  int open_count() const { return open_count_; }
  int close_count() const { return close_count_; }
  size_t pending_input() const { return input_.size(); }
  int16_t last_port() const { return last_port_; }
  int16_t last_fossil() const { return last_fossil_; }

 private:
  std::deque<char> input_;
  std::string sent_;
  std::vector<std::string> events_;
  bool open_ = false;
  bool carrier_ = true;
  bool has_modem_ = true;
  int16_t fossil_answer_ = line::kFossilPresent;
  int16_t open_error_ = 0;
  int open_count_ = 0;
  int wake_after_ms_ = -1;
  int close_count_ = 0;
  int16_t last_port_ = 0;
  int16_t last_fossil_ = 0;
};

// Local keys queued as DOS key strings ("a", "\r", std::string("\0\x48", 2)).
class FakeKeyboard : public console::Keyboard {
 public:
  std::string ReadKey() override;
  int Fd() const override { return -1; }
  void Press(std::string key) { keys_.push_back(std::move(key)); }
  static std::string Extended(unsigned char scan) {
    return std::string{'\0', static_cast<char>(scan)};
  }
  size_t pending() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

class FakeRenderer : public console::Renderer {
 public:
  void Present(const console::CellScreen&) override { ++presents; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Shutdown() override { ++shutdowns; }
  void Beep() override { ++beeps; }
  int presents = 0, suspends = 0, resumes = 0, shutdowns = 0, beeps = 0;
};

// Records command lines; `on_run` decides what a command does and returns.
class FakeCommandRunner : public platform::CommandRunner {
 public:
  int Run(const std::string& command_line, int in_fd, int out_fd) override;
  int RunShell() override;
  std::string TakeCommandErrors() override { return std::exchange(errors, {}); }
  std::vector<std::string> commands;
  std::string errors;  // what the next command "said" on its standard error
  int shells = 0;
  std::function<int(const std::string&)> on_run;
  std::function<int()> on_shell;
};

// Installs a manual clock (21 December 1993, 12:00:00), a fake line, keyboard,
// renderer and command runner; clears the local screen, the exit code and the
// end hook, which now throws platform::ProgramEnded. Puts everything back on
// destruction.
class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  platform::ManualClock clock;
  FakeLine line;
  FakeKeyboard keyboard;
  FakeRenderer renderer;
  FakeCommandRunner commands;
};

// A fresh directory that is the current directory for the object's lifetime.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `name` inside the directory and returns its path.
  std::filesystem::path Write(const std::string& name, std::string_view content) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Runs `body`, which must end the program; returns the exit code it ended with.
// Fails the test (and returns -1) when body returns normally.
int ExpectProgramEnd(const std::function<void()>& body);

// The text of local screen row `row` (1-based), 80 characters.
std::string ScreenRow(int row);

}  // namespace gatepass::testing
