#include <gtest/gtest.h>

#include "src/dropfile/text.h"

namespace gatepass::dropfile {
namespace {

// A long fraction is weighed against the exact half, not a float sum of it.
TEST(TextToNumber, LongFractionsRoundAgainstTheExactHalf) {
  EXPECT_EQ(TextToNumber("2.500000000000000000000001"), 3);
  EXPECT_EQ(TextToNumber("2.5000000000000000000000"), 2);
  EXPECT_EQ(TextToNumber("3.4999999999999999999999999"), 3);
  EXPECT_EQ(TextToNumber("-6.50000000000000000000001"), -7);
}

}  // namespace
}  // namespace gatepass::dropfile
