#include "src/door/console_command.h"

#include <gtest/gtest.h>

namespace gatepass::door {
namespace {

TEST(ConsoleCommand, NodeNumbersAreWhatASysopTypesForANode) {
  const struct {
    const char* typed;
    std::optional<int> node;
  } cases[] = {
      {"1", 1},
      {"3", 3},
      {"32767", 32767},
      {"007", 7},
      {"0", std::nullopt},
      {"32768", std::nullopt},
      {"-1", std::nullopt},
      {"+3", std::nullopt},
      {"3a", std::nullopt},
      {"", std::nullopt},
      {"999999", std::nullopt},
      {" 3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ParseNodeNumber(c.typed), c.node);
  }
}

TEST(ConsoleCommand, OnlyACommandLineThatStartsWithItIsAConsoleCommand) {
  EXPECT_FALSE(RunConsoleCommand({"gatepass.cfg", "LOCAL"}));
  EXPECT_FALSE(RunConsoleCommand({"gatepass.cfg", "--attach"}));
  EXPECT_FALSE(RunConsoleCommand({}));
  EXPECT_EQ(RunConsoleCommand({"--attach", "zero"}), 2);
  EXPECT_EQ(RunConsoleCommand({"--attach", "1", "2"}), 2);
  EXPECT_EQ(RunConsoleCommand({"--list", "3"}), 2);
}

}  // namespace
}  // namespace gatepass::door
