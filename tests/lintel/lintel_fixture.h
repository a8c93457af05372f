// A fixture for the framework's tests: fake platform, a fresh directory, the
// shared records reset, and a scripted caller's line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/lintel/framework.h"
#include "src/platform/clock.h"
#include "src/services/services.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {

// Milliseconds since midnight of the manual clock.
inline int64_t ClockMs(platform::ManualClock& clock) {
  platform::DateTime now = clock.Now();
  return int64_t{platform::SecondsOfDay(now)} * 1000 + now.millisecond;
}

// A fake line that can answer the ANSI probe after a delay, tells what the
// open was given, and time-stamps what happened on it.
class ScriptedLine : public testing::FakeLine {
 public:
  explicit ScriptedLine(platform::ManualClock& clock) : clock_(clock) {}

  int16_t Open(int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
               int32_t speed, int16_t flow, int16_t fossil) override {
    last_irq = irq_or_status;
    last_flow = flow;
    Stamp("open");
    return FakeLine::Open(port, irq_or_status, data_bits, parity, speed, flow, fossil);
  }
  void SendText(std::string_view text) override {
    if (on_send) on_send(text);
    FakeLine::SendText(text);
    if (probe_answer && text.find("\x1b[6n") != std::string_view::npos) {
      answer_due_ms = ClockMs(clock_) + probe_delay_ms;
    }
  }
  int16_t CharsWaiting() override {
    Deliver();
    return FakeLine::CharsWaiting();
  }
  uint8_t ReadByte() override {
    Deliver();
    return FakeLine::ReadByte();
  }
  void SetDtr(int16_t on) override {
    Stamp(on ? "dtr1" : "dtr0");
    notice_armed_at_dtr.push_back(services::CarrierNoticeArmed());
    FakeLine::SetDtr(on);
  }
  void Close() override {
    Stamp("close");
    FakeLine::Close();
  }

  // Answer to the cursor-position request, arriving this long after it.
  std::optional<std::string> probe_answer;
  int64_t probe_delay_ms = 0;

  std::function<void(std::string_view)> on_send;
  int16_t last_irq = -1;
  int16_t last_flow = -1;
  std::vector<std::pair<std::string, int64_t>> stamps;  // event, clock ms
  std::vector<bool> notice_armed_at_dtr;

 private:
  void Stamp(const std::string& event) { stamps.emplace_back(event, ClockMs(clock_)); }
  void Deliver() {
    if (answer_due_ms >= 0 && ClockMs(clock_) >= answer_due_ms) {
      Feed(*probe_answer);
      answer_due_ms = -1;
    }
  }
  platform::ManualClock& clock_;
  int64_t answer_due_ms = -1;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class LintelTest : public ::testing::Test {
 protected:
  LintelTest() : line(fake.clock) {
    dropfile::State() = {};
    Framework() = {};
    services::InstallServices(
        services::Services{&fake.clock, &line, &fake.keyboard, &fake.renderer, &fake.commands});
  }
  ~LintelTest() override {
    dropfile::State() = {};
    Framework() = {};
  }

  // A remote caller on an open line, with the notice armed as start-up leaves it.
  void RemoteCaller(int16_t ansi) {
    dropfile::DoorState& state = dropfile::State();
    state.LocalMode = 0;
    state.ConnectSpeed = "2400";
    state.ComPort = 2;
    state.DisplayOn = dropfile::kTrue;
    state.AnsiDetected = ansi;
    state.UserAnsi = ansi;
    state.CrLf = "\r\n";
    state.Esc = "\x1b";
    state.CursorRow = 1;
    state.CursorColumn = 1;
    int16_t irq = 0;
    ASSERT_EQ(line.Open(2, irq, 0, 0, 0, 3, 0), 0);
    line.stamps.clear();
  }

  testing::FakePlatform fake;
  testing::ScopedTempDir dir;
  ScriptedLine line;
};

}  // namespace gatepass::lintel
