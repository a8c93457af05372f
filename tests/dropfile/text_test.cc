#include "src/dropfile/text.h"

#include <gtest/gtest.h>

namespace gatepass::dropfile {
namespace {

TEST(TextToNumber, ReadsTheLeadingNumberTheWayTheDropFilesNeed) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"   42", 42},
      {"42abc", 42},
      {"-17", -17},
      {"+5", 5},
      {"  -", 0},
      {"2.5", 2},
      {"3.5", 4},
      {"2.51", 3},
      {"-2.5", -2},
      {"0.49", 0},
      {".5", 0},
      {"1.5", 2},
      {"\t7", 0},
      {"12 34", 12},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483648LL},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(TextToNumber, NarrowConversionsSaturate) {
  EXPECT_EQ(TextToInt16("40000"), 32767);
  EXPECT_EQ(TextToInt16("-40000"), -32768);
  EXPECT_EQ(TextToInt16(" 1200 BAUD"), 1200);
  EXPECT_EQ(TextToInt32("3000000000"), 2147483647);
}

TEST(NumberText, SignedFormsCarryABlankForThePlusSign) {
  EXPECT_EQ(SignedText(5), " 5");
  EXPECT_EQ(SignedText(0), " 0");
  EXPECT_EQ(SignedText(-5), "-5");
  EXPECT_EQ(NumberFieldText(53), " 53 ");
  EXPECT_EQ(NumberFieldText(-1), "-1 ");
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(28.0), 28);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(Trim, RemovesBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim("\tx\t"), "\tx\t");
  EXPECT_EQ(UpperCase("c:\\pcb\\%pcbnode%"), "C:\\PCB\\%PCBNODE%");
  EXPECT_EQ(UpperCase("m\x81ller \xe0"), "M\x81LLER \xe0");  // CP437 bytes untouched
  EXPECT_EQ(LowerCase("ZModem \xc9"), "zmodem \xc9");
}

}  // namespace
}  // namespace gatepass::dropfile
