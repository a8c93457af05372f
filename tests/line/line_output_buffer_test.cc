// Gathering the caller's text: one write per flush, the same bytes in the
// same order, nothing held back past a flush or a close, and a line that is
// gone found by the write itself.
#include "src/line/line_output_buffer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "src/line/line_backends.h"
#include "tests/support/fakes.h"

namespace gatepass::line {
namespace {

using gatepass::testing::FakeLine;

struct Buffered {
  Buffered() {
    auto inner = std::make_unique<FakeLine>();
    fake = inner.get();
    line = MakeOutputBuffer(std::move(inner));
    int16_t irq = 0;
    line->Open(2, irq, 0, 0, 0, 3, 0);
  }
  std::vector<std::string> Sends() const {
    std::vector<std::string> sends;
    for (const std::string& e : fake->events()) {
      if (e.rfind("send:", 0) == 0) sends.push_back(e.substr(5));
    }
    return sends;
  }
  FakeLine* fake;
  std::unique_ptr<Line> line;
};

TEST(OutputBuffer, SmallPiecesGoOnTogetherAtTheFlush) {
  Buffered b;
  for (const char* piece : {"\x1b[2J", "Hello, ", "caller", "\r\n"}) b.line->SendText(piece);
  EXPECT_TRUE(b.Sends().empty());
  b.line->Flush();
  EXPECT_EQ(b.Sends(), std::vector<std::string>{"\x1b[2JHello, caller\r\n"});
  b.line->Flush();  // nothing new: nothing sent
  EXPECT_EQ(b.Sends().size(), 1u);
}

TEST(OutputBuffer, LargeTextGoesOnAtOnceInOrderWithoutAFlush) {
  Buffered b;
  const std::string big(OutputBuffer::kFlushAt + 10, 'x');
  const std::string fills(OutputBuffer::kFlushAt - 1, 'y');
  b.line->SendText("before ");
  b.line->SendText(big);
  b.line->SendText(fills);
  b.line->SendText("zz");  // reaches the size: what was gathered goes first
  EXPECT_EQ(b.Sends(), (std::vector<std::string>{"before ", big, fills}));
  b.line->Flush();
  EXPECT_EQ(b.fake->sent(), "before " + big + fills + "zz");
}

TEST(OutputBuffer, CloseAndDtrSendWhatWasGatheredFirst) {
  Buffered b;
  b.line->SendText("ATH0\r");
  b.line->SetDtr(0);
  b.line->SendText("bye");
  b.line->Close();
  EXPECT_EQ(b.fake->events(),
            (std::vector<std::string>{"open", "send:ATH0\r", "dtr0", "send:bye", "close"}));
}

TEST(OutputBuffer, OverARealLineOneWriteAndTheFarSideGoneIsFoundAtTheFlush) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  OutputBuffer line(std::make_unique<InheritedLine>(sv[0], sv[0]));
  int16_t irq = 0;
  ASSERT_EQ(line.Open(2, irq, 0, 0, 0, 3, 0), 0);
  line.SendText("one ");
  line.SendText("screen");
  pollfd far{sv[1], POLLIN, 0};
  EXPECT_EQ(poll(&far, 1, 0), 0);  // nothing yet
  line.Flush();
  char buf[32] = {};
  ASSERT_EQ(read(sv[1], buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "one screen");

  close(sv[1]);
  line.SendText("lost");
  EXPECT_FALSE(line.TakeCarrierNotice());
  line.Flush();
  EXPECT_TRUE(line.TakeCarrierNotice());
  line.Close();
  close(sv[0]);
}

}  // namespace
}  // namespace gatepass::line
