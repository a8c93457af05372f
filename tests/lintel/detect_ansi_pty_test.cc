// The ANSI probe over a real pseudo-terminal and the real clock: the test plays
// the caller's terminal on the master side.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "src/dropfile/door_state.h"
#include "src/line/line.h"
#include "src/lintel/framework.h"
#include "src/lintel/startup.h"
#include "src/platform/clock.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

// Real time and a real descriptor drive the probe here: the door's line opens the slave end by its
// path, while a thread on the master end reads what arrives and may write one reply. The thread
// shares master_, stop_ and received_ with the test body, so it has to be joined before master_ is
// closed or received_ is read.
class DetectAnsiPtyTest : public ::testing::Test {
 protected:
  DetectAnsiPtyTest() {
    dropfile::State() = {};
    Framework() = {};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    line_setting_.emplace("GATEPASS_LINE", ttyname(slave_));
    line_ = line::MakeSystemLine();
    services::InstallServices(
        services::Services{&clock_, line_.get(), &fake_.keyboard, &fake_.renderer, nullptr});
    dropfile::State().LocalMode = 0;
    dropfile::State().ComPort = 2;
    int16_t irq = 0;
    EXPECT_EQ(line_->Open(2, irq, 0, 0, 0, 3, 0), 0);
  }
  ~DetectAnsiPtyTest() override {
    // The thread wakes from poll within 50 ms and sees the flag, which bounds the join. A test
    // that has already joined, or never started a terminal, is not joinable and skips it.
    stop_ = true;
    if (terminal_.joinable()) terminal_.join();
    line_->Close();
    services::InstallServices(services::Services{&fake_.clock, &fake_.line, &fake_.keyboard,
                                                 &fake_.renderer, &fake_.commands});
    close(master_);
    close(slave_);
    dropfile::State() = {};
    Framework() = {};
  }

  // The caller's terminal: collects what the door sends and, when `answer` is
  // set, answers the cursor-position request after `delay_ms`.
  void StartTerminal(std::string answer, int delay_ms) {
    terminal_ = std::thread([this, answer, delay_ms]() mutable {
      char buf[256];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        received_.append(buf, static_cast<size_t>(n));
        // Searching all the text gathered so far finds a request even when it is split across two
        // reads.
        if (!answer.empty() && received_.find("\x1b[6n") != std::string::npos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          ssize_t written = write(master_, answer.data(), answer.size());
          (void)written;
          // received_ keeps the request, so without this every later read would send the reply
          // again.
          answer.clear();
        }
      }
    });
  }

  testing::FakePlatform fake_;
  platform::SystemClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::optional<ScopedEnv> line_setting_;
  std::unique_ptr<line::Line> line_;
  std::thread terminal_;
  std::atomic<bool> stop_{false};
  std::string received_;  // written by the terminal thread until it is joined
};

TEST_F(DetectAnsiPtyTest, TerminalThatAnswersIsAnsi) {
  // The reply comes 300 ms after the request, well inside the wait of at least 1900 ms that the
  // silent case measures.
  StartTerminal("\x1b[12;40R", 300);
  DetectAnsi();
  EXPECT_EQ(dropfile::State().AnsiDetected, dropfile::kTrue);
  // Joining first makes the thread's writes to received_ visible here without a lock.
  stop_ = true;
  terminal_.join();
  EXPECT_EQ(received_, " \x1b[6n");
}

TEST_F(DetectAnsiPtyTest, SilentTerminalKeepsTheDropFileValue) {
  StartTerminal("", 0);
  auto start = std::chrono::steady_clock::now();
  DetectAnsi();
  auto waited = std::chrono::steady_clock::now() - start;
  // Zero is what the constructor's reset of the state left there.
  EXPECT_EQ(dropfile::State().AnsiDetected, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

}  // namespace
}  // namespace gatepass::lintel
