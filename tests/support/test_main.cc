// The main of every unit-test program. Between tests it puts back what a test
// can leave in the process-wide signal state: a kill's wake mark on the wait
// pipe (written by the test's own handlers or by a forked child sharing the
// pipe) and the end request. Without it the next test's wait would return at
// once, and the programs would pass only in their usual order.
#include <gtest/gtest.h>

#include "src/platform/process.h"

namespace {

class ProcessStateReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    gatepass::platform::ClearWaitWake();
    gatepass::platform::ClearEndRequest();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
  return RUN_ALL_TESTS();
}
