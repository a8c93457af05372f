/*
 * Replaces the door's surroundings with objects in memory and a temporary directory. FakePlatform
 * installs its members as the shared services and makes the end of the program throw ProgramEnded,
 * which ExpectProgramEnd turns back into an exit code. Its destructor installs empty services
 * rather than the earlier ones, so two of them should not overlap.
 */
#include "tests/support/fakes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "src/console/ansi_console.h"
#include "src/console/cell_screen.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace gatepass::testing {

int16_t FakeLine::Open(int16_t port, int16_t& irq_or_status, int16_t, int16_t, int32_t, int16_t,
                       int16_t fossil) {
  events_.push_back("open");
  ++open_count_;
  last_port_ = port;
  last_fossil_ = fossil;
  // A refused open is already counted and recorded, but leaves irq_or_status as it was.
  if (open_error_ != 0) return open_error_;
  if (fossil) irq_or_status = fossil_answer_;
  open_ = true;
  return 0;
}

int16_t FakeLine::CharsWaiting() {
  // Lost carrier goes before queued input: bytes still in the queue are not reported as waiting.
  if (open_ && !carrier_) {
    RaiseCarrierNotice();
    return 0;
  }
  // Says whether there is input, not how much; pending_input() has the count.
  return input_.empty() ? 0 : 1;
}

uint8_t FakeLine::ReadByte() {
  // A fed NUL byte also reads as 0, so CharsWaiting() has to tell the two apart.
  if (input_.empty()) return 0;
  char c = input_.front();
  input_.pop_front();
  return static_cast<uint8_t>(c);
}

void FakeLine::SendText(std::string_view text) {
  // Text sent after the carrier dropped reaches neither sent() nor events().
  if (open_ && !carrier_) {
    RaiseCarrierNotice();
    return;
  }
  sent_.append(text);
  events_.push_back("send:" + std::string(text));
}

void FakeLine::Close() {
  events_.push_back("close");
  ++close_count_;
  open_ = false;
}

std::string FakeKeyboard::ReadKey() {
  if (keys_.empty()) return {};
  std::string key = keys_.front();
  keys_.pop_front();
  return key;
}

int FakeCommandRunner::Run(const std::string& command_line, int, int) {
  commands.push_back(command_line);
  return on_run ? on_run(command_line) : 0;
}

int FakeCommandRunner::RunShell() {
  ++shells;
  return on_shell ? on_shell() : 0;
}

FakePlatform::FakePlatform() {
  clock.Set(platform::DateTime{1993, 12, 21, 12, 0, 0, 0});
  services::InstallServices(services::Services{&clock, &line, &keyboard, &renderer, &commands});
  console::Screen().Reset();
  console::ConsoleDevice().Reset();
  platform::SetExitCode(0);
  services::DisarmCarrierNotice();
  // Throwing unwinds to the test instead of ending the test process.
  platform::SetEndHook([](int code) { throw platform::ProgramEnded{code}; });
}

FakePlatform::~FakePlatform() {
  services::DisarmCarrierNotice();
  platform::SetEndHook(nullptr);
  // The services point at this object's members, which are destroyed right after this body.
  services::InstallServices(services::Services{});
}

ScopedTempDir::ScopedTempDir() {
  static std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  do {
    path_ = base / ("gatepass-test-" + std::to_string(rng()));
  } while (std::filesystem::exists(path_));
  std::filesystem::create_directories(path_);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Leaves the directory before deleting it; the error codes keep a failure from throwing out of
  // the destructor.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScopedTempDir::Write(const std::string& name,
                                           std::string_view content) const {
  std::filesystem::path p = path_ / name;
  // `name` may hold subdirectories, as in "bin/dsz".
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string ScopedTempDir::Read(const std::string& name) const {
  // A missing file reads as an empty string, just like an empty one.
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ExpectProgramEnd(const std::function<void()>& body) {
  try {
    // Other exceptions pass through to the test.
    body();
  } catch (const platform::ProgramEnded& ended) {
    return ended.exit_code;
  }
  ADD_FAILURE() << "the program was expected to end";
  return -1;
}

std::string ScreenRow(int row) {
  std::string text;
  for (int c = 1; c <= console::CellScreen::kColumns; ++c) {
    text.push_back(static_cast<char>(console::Screen().At(row, c).ch));
  }
  return text;
}

}  // namespace gatepass::testing
