// The telnet line over an in-memory line: what the caller's telnet client
// sends is decoded into keys, negotiation is answered on the line below and
// never read as keys, and what the door sends is escaped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "src/line/line_telnet.h"
#include "tests/support/fakes.h"

namespace gatepass::line {
namespace {

using testing::FakeLine;

const std::string IAC = "\xFF";
const std::string kNul(1, '\0');
std::string Cmd(int command) { return IAC + static_cast<char>(command); }
std::string Neg(int command, int option) { return Cmd(command) + static_cast<char>(option); }

constexpr int WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int NOP = 241, AYT = 246, GA = 249;
constexpr int kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kLinemode = 34;
constexpr int kCompress2 = 86;

// zlib's compression of "deflated keys".
const std::string kDeflated(
    "\x78\x9C\x4B\x49\x4D\xCB\x49\x2C\x49\x4D\x51\xC8\x4E\xAD\x2C\x06\x00\x23\x7B\x05\x16", 21);

const std::string kOffers =
    Neg(WILL, kBinary) + Neg(DO, kBinary) + Neg(WILL, kEcho) + Neg(WILL, kSga);

// A telnet line opened on port 1 over a fake line the test feeds.
struct Telnet {
  Telnet() {
    auto inner = std::make_unique<FakeLine>();
    fake = inner.get();
    line = std::make_unique<TelnetLine>(std::move(inner));
    Open();
  }
  // The line tells the transfer driver its binary state through the
  // environment; the tests leave none behind.
  ~Telnet() { unsetenv("GATEPASS_TELNET_BINARY"); }
  void Open() {
    int16_t irq = 0;
    EXPECT_EQ(line->Open(1, irq, 0, 0, 0, 3, 0), 0);
  }
  // Every key the door can read now, asked for the way the input loop does.
  std::string Keys() {
    std::string keys;
    while (line->CharsWaiting() != 0) keys.push_back(static_cast<char>(line->ReadByte()));
    return keys;
  }
  std::string Answers() {
    std::string sent = fake->sent();
    fake->ClearSent();
    return sent;
  }
  FakeLine* fake;
  std::unique_ptr<TelnetLine> line;
};

TEST(TelnetLine, OpenOffersOnceAndTheIdleReopenSendsNothingAgain) {
  Telnet t;
  EXPECT_EQ(t.Answers(), kOffers);
  // The client takes binary and echo, refuses go-ahead suppression, and asks
  // for binary itself once more.
  t.fake->Feed(Neg(DO, kBinary) + Neg(WILL, kBinary) + Neg(DO, kEcho) + Neg(DONT, kSga) +
               Neg(DO, kBinary));
  EXPECT_EQ(t.Keys(), "");
  EXPECT_EQ(t.Answers(), "");
  for (int reopen = 0; reopen < 3; ++reopen) {
    t.line->Close();
    t.Open();
  }
  EXPECT_EQ(t.fake->open_count(), 4);
  EXPECT_EQ(t.Answers(), "");
}

TEST(TelnetLine, NegotiationIsAnsweredAndNeverReadAsKeys) {
  struct Case {
    const char* what;
    std::string input;
    std::string answer;
  };
  const Case cases[] = {
      {"agreement to an offer", Neg(DO, kSga), ""},
      {"caller suppresses go-ahead", Neg(WILL, kSga), Neg(DO, kSga)},
      {"terminal type refused", Neg(DO, kTtype), Neg(WONT, kTtype)},
      {"window size refused", Neg(WILL, kNaws), Neg(DONT, kNaws)},
      {"caller's echo refused", Neg(WILL, kEcho), Neg(DONT, kEcho)},
      {"linemode off is already off", Neg(DONT, kLinemode), ""},
      {"binary refused by the caller", Neg(DONT, kBinary) + Neg(WONT, kBinary), ""},
      {"plain commands", Cmd(NOP) + Cmd(AYT) + Cmd(GA), ""},
      {"subnegotiation", Cmd(SB) + static_cast<char>(kNaws) + kNul + "P" + kNul + "\x19" + Cmd(SE),
       ""},
      {"IAC inside a subnegotiation",
       Cmd(SB) + static_cast<char>(kTtype) + kNul + "A" + IAC + IAC + "B" + Cmd(SE), ""},
  };
  for (const Case& c : cases) {
    Telnet t;
    t.Answers();
    t.fake->Feed("a" + c.input + "b");
    EXPECT_EQ(t.Keys(), "ab") << c.what;
    EXPECT_EQ(t.Answers(), c.answer) << c.what;
  }
}

TEST(TelnetLine, AFloodOfNegotiationNeverLoopsNorHoldsTheDoor) {
  Telnet t;
  t.Answers();
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += Neg(DO, kSga) + Neg(DONT, kTtype) + Neg(WILL, kEcho);
  t.fake->Feed(flood + "k");
  EXPECT_EQ(t.Keys(), "k");
  // Agreement already reached and refusals of what is off get no answer; a
  // request to switch on what the door refuses is refused each time it comes.
  std::string refusals;
  for (int i = 0; i < 2000; ++i) refusals += Neg(DONT, kEcho);
  EXPECT_EQ(t.Answers(), refusals);

  // A flood that yields no key is read a bounded amount per operation, so the
  // input loop keeps running its checks while it lasts.
  std::string big;
  while (big.size() < 200000) big += Neg(DO, kSga);
  t.fake->Feed(big);
  EXPECT_EQ(t.line->CharsWaiting(), 0);
  EXPECT_GE(t.fake->pending_input(), big.size() - TelnetLine::kReadChunk * TelnetLine::kMaxRounds);
  EXPECT_EQ(t.Answers(), "");
}

// What the door reads from each input, fed in two reads split at every point:
// the parser and the CR pairing carry over from one read to the next.
TEST(TelnetLine, DecodesTheSameWhereverTheInputIsSplit) {
  struct Case {
    const char* what;
    std::string input;
    std::string keys;
  };
  const Case cases[] = {
      {"doubled IAC", "x" + IAC + IAC + "y", "x\xFFy"},
      {"Enter as CR NUL", "1\r" + kNul + "2", "1\r2"},
      {"Enter as CR LF", "1\r\n2", "1\r2"},
      {"two Enters", "\r\r\n\r" + kNul, "\r\r\r"},
      {"a lone line feed stays", "a\nb", "a\nb"},
      {"NUL not after CR stays", "a" + kNul + "b", "a" + kNul + "b"},
      {"command between CR and LF", "\r" + Cmd(NOP) + "\n" + "z", "\rz"},
      {"negotiation", "q" + Neg(DO, kTtype) + "w", "qw"},
      {"subnegotiation", "s" + Cmd(SB) + "\x18\x01" + Cmd(SE) + "t", "st"},
      {"IAC IAC in data, then a command", IAC + IAC + Neg(WONT, kNaws) + "e",
       "\xFF"
       "e"},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      Telnet t;
      t.fake->Feed(c.input.substr(0, cut));
      std::string keys = t.Keys();
      t.fake->Feed(c.input.substr(cut));
      keys += t.Keys();
      EXPECT_EQ(keys, c.keys) << c.what << ", split at " << cut;
    }
  }
}

TEST(TelnetLine, BrokenOrOverlongSubnegotiationsShowNoByteAsAKey) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
  };
  const std::string long_body(20000, 'k');
  const Case cases[] = {
      {"end of the subnegotiation in a later read",
       {Cmd(SB) + static_cast<char>(kTtype) + "xyz", "uvw", Cmd(SE) + "hi"},
       "hi"},
      {"IAC at the end of a read",
       {"a" + IAC,
        "\xF0"
        "b" +
            IAC,
        std::string(1, static_cast<char>(DO)),
        "\x03"
        "c"},
       "abc"},
      {"subnegotiation cut short by a command",
       {Cmd(SB) + static_cast<char>(kTtype) + "abc" + Neg(DO, kSga) + "d"},
       "d"},
      {"longer than libtelnet keeps",
       {Cmd(SB) + static_cast<char>(kTtype) + long_body, long_body + Cmd(SE) + "ok"},
       "ok"},
      {"compression the door never agreed to",
       {Cmd(SB) + static_cast<char>(kCompress2) + Cmd(SE) + kDeflated, "after"},
       "after"},
      {"compression that is no deflate stream",
       {Cmd(SB) + static_cast<char>(kCompress2) + Cmd(SE) + "plain", "after"},
       "after"},
  };
  for (const Case& c : cases) {
    Telnet t;
    std::string keys;
    for (const std::string& read : c.reads) {
      t.fake->Feed(read);
      keys += t.Keys();
    }
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST(TelnetLine, SendsEveryFFDoubledAndCrAsTheModeAsks) {
  struct Case {
    const char* what;
    bool binary;
    std::string text;
    std::string wire;
  };
  const Case cases[] = {
      {"binary", true,
       "a\xFF\xFF"
       "b\r" +
           kNul + "\rc",
       "a\xFF\xFF\xFF\xFF"
       "b\r" +
           kNul + "\rc"},
      {"binary line end", true, "x\r\n", "x\r\n"},
      {"NVT line end", false, "x\r\ny", "x\r\ny"},
      {"NVT lone CR", false, "x\ry\r", "x\r" + kNul + "y\r" + kNul},
      {"NVT 0xFF", false, "\xFF", "\xFF\xFF"},
  };
  for (const Case& c : cases) {
    Telnet t;
    if (c.binary) t.fake->Feed(Neg(DO, kBinary));
    t.Keys();
    t.Answers();
    t.line->SendText(c.text);
    EXPECT_EQ(t.Answers(), c.wire) << c.what;
  }
}

TEST(TelnetLine, PurgeDropsKeysButAnswersNegotiation) {
  Telnet t;
  t.Answers();
  t.fake->Feed("old keys" + Neg(DO, kTtype) + "more");
  t.line->PurgeInput();
  EXPECT_EQ(t.Answers(), Neg(WONT, kTtype));
  t.fake->Feed("new");
  EXPECT_EQ(t.Keys(), "new");
}

TEST(TelnetLine, TellsTheTransferDriverTheBinaryStateAndPassesCarrierLossUp) {
  unsetenv("GATEPASS_TELNET_BINARY");
  Telnet t;
  EXPECT_STREQ(getenv("GATEPASS_TELNET_BINARY"), "none");
  t.fake->Feed(Neg(DO, kBinary));
  t.Keys();
  EXPECT_STREQ(getenv("GATEPASS_TELNET_BINARY"), "send");
  t.fake->Feed(Neg(WILL, kBinary));
  t.Keys();
  EXPECT_STREQ(getenv("GATEPASS_TELNET_BINARY"), "both");

  t.fake->DropCarrier();
  EXPECT_EQ(t.line->CharsWaiting(), 0);
  EXPECT_TRUE(t.line->TakeCarrierNotice());
  t.line->SendText("gone");
  EXPECT_TRUE(t.line->TakeCarrierNotice());
}

}  // namespace
}  // namespace gatepass::line
