// The ANSI probe over the line as the door stacks it (the cursor-report filter,
// and the character-set layer when GATEPASS_CHARSET asks for one), with a fake
// terminal at the bottom that answers each cursor-position request in turn.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/dropfile/door_state.h"
#include "src/line/line_settings.h"
#include "src/lintel/startup.h"
#include "src/services/services.h"
#include "tests/lintel/lintel_fixture.h"
#include "tests/support/fakes.h"

namespace gatepass::lintel {
namespace {

constexpr char kClassicProbe[] = " \x1b[6n";
constexpr char kAutoProbe[] = " \x1b[6n\xEF\xBB\xBF\x1b[6n";

struct CharsetCase {
  const char* name;
  const char* setting;               // GATEPASS_CHARSET, or nullptr for unset
  std::vector<std::string> answers;  // to the first request, the second, ...
  std::string sent;                  // everything the probe sends
  bool ansi;
  bool utf8;  // the caller gets UTF-8 after the probe
};

class DetectCharsetTest : public LintelTest, public ::testing::WithParamInterface<CharsetCase> {
 protected:
  void SetUp() override {
    const CharsetCase& c = GetParam();
    setting_.emplace("GATEPASS_CHARSET", c.setting);
    RemoteCaller(0);
    auto bottom = std::make_unique<ScriptedLine>(fake.clock);
    terminal_ = bottom.get();
    std::vector<std::string> answers = c.answers;
    terminal_->on_send = [this, answers](std::string_view text) mutable {
      for (size_t at = text.find("\x1b[6n"); at != std::string_view::npos;
           at = text.find("\x1b[6n", at + 1)) {
        if (requests_ < answers.size()) terminal_->Feed(answers[requests_]);
        ++requests_;
      }
    };
    stack_ = line::MakeCharsetLayer(line::MakeCursorReportFilter(std::move(bottom)),
                                    line::ReadLineSettings().charset);
    services::InstallServices(
        services::Services{&fake.clock, stack_.get(), &fake.keyboard, &fake.renderer, nullptr});
    int16_t irq = 0;
    ASSERT_EQ(stack_->Open(2, irq, 0, 0, 0, 3, 0), 0);
  }

  std::optional<ScopedEnv> setting_;
  ScriptedLine* terminal_ = nullptr;
  std::unique_ptr<line::Line> stack_;
  size_t requests_ = 0;
};

TEST_P(DetectCharsetTest, ProbeSetsAnsiAndTheCallersCharset) {
  const CharsetCase& c = GetParam();
  int64_t before = ClockMs(fake.clock);

  DetectAnsi();

  EXPECT_EQ(terminal_->sent(), c.sent);
  // The look at the character set fits in the ANSI probe's own wait.
  EXPECT_GE(ClockMs(fake.clock) - before, 1900);
  EXPECT_LE(ClockMs(fake.clock) - before, 2100);
  EXPECT_EQ(dropfile::State().AnsiDetected, c.ansi ? dropfile::kTrue : 0);
  EXPECT_EQ(stack_->CharsWaiting(), 0);
  EXPECT_TRUE(stack_->TakeCursorReports().empty());

  terminal_->ClearSent();
  services::KitSend("\xC9\xCD");
  EXPECT_EQ(terminal_->sent(), c.utf8 ? "\xE2\x95\x94\xE2\x95\x90" : "\xC9\xCD");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectCharsetTest,
    ::testing::Values(
        // Without "auto" the probe is the classic one, and the filter taking
        // the answer out of the input does not hide it.
        CharsetCase{"DefaultAnswered", nullptr, {"\x1b[1;2R"}, kClassicProbe, true, false},
        CharsetCase{"DefaultSilent", nullptr, {}, kClassicProbe, false, false},
        CharsetCase{"Cp437Answered", "cp437", {"\x1b[1;2R"}, kClassicProbe, true, false},
        CharsetCase{"Utf8SettingNeedsNoProbe", "utf8", {"\x1b[1;2R"}, kClassicProbe, true, true},
        CharsetCase{"AutoUtf8", "auto", {"\x1b[1;2R", "\x1b[1;2R"}, kAutoProbe, true, true},
        // Some UTF-8 terminals give the zero-width space a cell all the same.
        CharsetCase{
            "AutoUtf8WideSpace", "auto", {"\x1b[3;2R", "\x1b[3;3R"}, kAutoProbe, true, true},
        CharsetCase{"AutoCp437", "auto", {"\x1b[1;2R", "\x1b[1;5R"}, kAutoProbe, true, false},
        // A CP437 terminal whose three glyphs wrapped past the right edge.
        CharsetCase{"AutoCp437Wraps", "auto", {"\x1b[5;80R", "\x1b[6;3R"}, kAutoProbe, true, false},
        CharsetCase{"AutoOneAnswer", "auto", {"\x1b[1;2R"}, kAutoProbe, true, false},
        CharsetCase{"AutoSilent", "auto", {}, kAutoProbe, false, false},
        CharsetCase{
            "AutoKeysAround", "auto", {"x\x1b[1;2R", "\x1b[1;2Ry"}, kAutoProbe, true, true}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatepass::lintel
