/*
 * Drives the charset layer between a fake caller's line and the door's side, comparing the bytes
 * that come out at each end. Every test starts with Stack, which puts the layer over the fake and
 * opens it. Text sent through line_ is then found in the fake's record, and bytes fed to the fake
 * are read back through line_. Two tables hold the conversions, CP437 to UTF-8 on output and UTF-8
 * to CP437 on input. The single tests cover what depends on earlier calls: cut sequences,
 * switching, purging and the carrier notice.
 */
#include "src/line/line_charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/line/line_settings.h"
#include "tests/support/fakes.h"

namespace gatepass::line {
namespace {

class CharsetTest : public ::testing::Test {
 protected:
  void Stack(CallerCharset charset) {
    auto fake = std::make_unique<testing::FakeLine>();
    // Taken before the move, because the layer owns the fake afterwards. The pointer is good only
    // as long as line_ holds that layer.
    caller_ = fake.get();
    line_ = MakeCharsetLayer(std::move(fake), charset);
    int16_t irq = 0;
    line_->Open(1, irq, 0, 0, 0, 3, 0);
  }
  // What the door reads now, NUL bytes included.
  std::string Drain() {
    // CharsWaiting ends the loop, not a zero from ReadByte: a NUL the caller typed also reads as 0
    // and has to be kept.
    std::string got;
    while (line_->CharsWaiting() != 0) got.push_back(static_cast<char>(line_->ReadByte()));
    return got;
  }

  testing::FakeLine* caller_ = nullptr;
  std::unique_ptr<Line> line_;
};

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct OutputCase {
  const char* name;
  std::string door_sends;
  std::string caller_gets;
};

class CharsetOutput : public CharsetTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CharsetOutput, HighBytesGoOutAsUtf8) {
  Stack(CallerCharset::kUtf8);
  line_->SendText(GetParam().door_sends);
  EXPECT_EQ(caller_->sent(), GetParam().caller_gets);
}

// In DoubleFrame, 0xC9 is the corner U+2554, whose bits split 0010, 010101, 010100 into E2 95 94.
// Bytes below 0x80 go out unchanged, which keeps escape sequences whole. ControlBytesStay gives
// its length of 10 because a plain literal would end at the leading NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CharsetOutput,
    ::testing::Values(
        OutputCase{"DoubleFrame", "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        OutputCase{"SingleFrame", "\xDA\xC4\xBF\xB3",
                   "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82"},
        OutputCase{"Shades", "\xB0\xB1\xB2\xDB",
                   "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"},
        OutputCase{"FirstHighByte", "\x80", "\xC3\x87"},  // Ç
        OutputCase{"LastByteIsNoBreakSpace", "\xFF", "\xC2\xA0"},
        OutputCase{"Greek", "\xE0\xE1\xE3", "\xCE\xB1\xC3\x9F\xCF\x80"},  // α ß π
        OutputCase{"ControlBytesStay", std::string("\0\x01\x07\x08\t\n\x0c\r\x1b\x7f", 10),
                   std::string("\0\x01\x07\x08\t\n\x0c\r\x1b\x7f", 10)},
        OutputCase{"AnsiSequencesStay", "\x1b[12;40f\x1b[1;37;44mHi\x1b[0m\x1b[2J\x1b[6n",
                   "\x1b[12;40f\x1b[1;37;44mHi\x1b[0m\x1b[2J\x1b[6n"},
        OutputCase{"MixedLine", "\x1b[1;36;40m\xBA A \xBA",
                   "\x1b[1;36;40m\xE2\x95\x91 A \xE2\x95\x91"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  std::vector<std::string> reads;
  std::string door_reads;
};

class CharsetInput : public CharsetTest, public ::testing::WithParamInterface<InputCase> {};

// Draining after each chunk makes the layer hold an unfinished sequence from one read to the next.
// Only the joined result is compared, so a row does not say at which read a byte appeared.
TEST_P(CharsetInput, Utf8ComesBackAsCp437) {
  Stack(CallerCharset::kUtf8);
  std::string got;
  for (const std::string& chunk : GetParam().reads) {
    caller_->Feed(chunk);
    got += Drain();
  }
  EXPECT_EQ(got, GetParam().door_reads);
}

// Accented: C3 A9 carries the bits 00011 and 101001, which is U+00E9, CP437 byte 0x82. What has no
// usable CP437 byte becomes a question mark, one for a whole well-formed sequence. OverlongSlash
// gives two, since C0 can start nothing and AF then stands alone. In TruncatedThenAscii the broken
// E2 95 costs one mark and the A that broke it is still delivered.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CharsetInput,
    ::testing::Values(InputCase{"Ascii", {"Rq 1\r"}, "Rq 1\r"},
                      InputCase{"ControlBytes",
                                {std::string("\0\x1b\x08\x7f", 4)},
                                std::string("\0\x1b\x08\x7f", 4)},
                      InputCase{"BoxDrawing", {"\xE2\x95\x90\xE2\x95\x94"}, "\xCD\xC9"},
                      InputCase{"Accented", {"\xC3\xA9\xC3\x87"}, "\x82\x80"},  // é Ç
                      InputCase{"NoBreakSpace", {"\xC2\xA0"}, "\xFF"},
                      InputCase{"SplitTwoBytes", {"\xC3", "\xA9"}, "\x82"},
                      InputCase{"SplitThreeBytes", {"\xE2", "\x95", "\x90x"}, "\xCDx"},
                      InputCase{"NoGlyphEuro", {"\xE2\x82\xAC"}, "?"},
                      InputCase{"NoGlyphFourBytes", {"\xF0\x9F\x98\x80!"}, "?!"},
                      InputCase{"ZeroWidthSpace", {"\xEF\xBB\xBF"}, "?"},
                      // The glyphs CP437 draws for control codes never turn into one.
                      InputCase{"ArrowGlyphIsNoEscape", {"\xE2\x86\x90"}, "?"},  // ← of byte 27
                      InputCase{"SmileyIsNoControl", {"\xE2\x98\xBA"}, "?"},     // ☺ of byte 1
                      InputCase{"HouseIsNoDelete", {"\xE2\x8C\x82"}, "?"},       // ⌂ of byte 127
                      InputCase{"Cp437ByteFromCp437Terminal", {"\x82"}, "?"},
                      InputCase{"InvalidLeadBytes", {"\xFF\xFE\xF8"}, "???"},
                      InputCase{"OverlongSlash", {"\xC0\xAF"}, "??"},
                      InputCase{"OverlongThreeBytes", {"\xE0\x80\xAF"}, "?"},
                      InputCase{"Surrogate", {"\xED\xA0\x80"}, "?"},
                      InputCase{"BeyondUnicode", {"\xF4\x90\x80\x80"}, "?"},
                      InputCase{"TruncatedThenAscii", {"\xE2\x95", "A"}, "?A"},
                      InputCase{"TruncatedThenSequence", {"\xE2\xC3\xA9"}, "?\x82"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Two bytes of U+2550 are held back here, so CharsWaiting must say 0 and a read gives 0 without
// losing them. The late 0x90 completes the character, and one key, 0xCD, is ready.
TEST_F(CharsetTest, IncompleteSequenceWaitsForItsLastByte) {
  Stack(CallerCharset::kUtf8);
  caller_->Feed("a\xE2\x95");
  EXPECT_EQ(line_->ReadByte(), 'a');
  EXPECT_EQ(line_->CharsWaiting(), 0);
  EXPECT_EQ(line_->ReadByte(), 0);
  caller_->Feed("\x90");
  EXPECT_EQ(line_->CharsWaiting(), 1);
  EXPECT_EQ(line_->ReadByte(), 0xCD);
}

TEST_F(CharsetTest, EveryHighByteComesBackAsItself) {
  // What the door draws and what the caller types use one table.
  Stack(CallerCharset::kUtf8);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    // Without this, the sequences of earlier bytes would be fed back again along with the new one.
    caller_->ClearSent();
    line_->SendText(std::string(1, static_cast<char>(byte)));
    caller_->Feed(caller_->sent());
    EXPECT_EQ(Drain(), std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

TEST_F(CharsetTest, AutoPassesBytesUntilSwitched) {
  Stack(CallerCharset::kAuto);
  line_->SendText("\xC9\xCD");
  caller_->Feed("\xE2\x95\x90");
  EXPECT_EQ(caller_->sent(), "\xC9\xCD");
  EXPECT_EQ(Drain(), "\xE2\x95\x90");

  // The same bytes go both ways again after the switch, so only the mode can explain the new
  // result. The Drain before it left no raw input behind.
  EXPECT_TRUE(line_->SetCallerUtf8(true));
  caller_->ClearSent();
  line_->SendText("\xC9\xCD");
  caller_->Feed("\xE2\x95\x90");
  EXPECT_EQ(caller_->sent(), "\xE2\x95\x94\xE2\x95\x90");
  EXPECT_EQ(Drain(), "\xCD");
}

// If the purge kept E2 95, the A would arrive as "?A", as in the TruncatedThenAscii row.
TEST_F(CharsetTest, PurgeDropsAHalfSequence) {
  Stack(CallerCharset::kUtf8);
  caller_->Feed("\xE2\x95");
  EXPECT_EQ(Drain(), "");
  line_->PurgeInput();
  caller_->Feed("A");
  EXPECT_EQ(Drain(), "A");
}

// The notice has to come through after a poll for input and again after a send, though the carrier
// drops only once.
TEST_F(CharsetTest, PassesTheCarrierNoticeUp) {
  Stack(CallerCharset::kUtf8);
  caller_->DropCarrier();
  EXPECT_EQ(line_->CharsWaiting(), 0);
  EXPECT_TRUE(line_->TakeCarrierNotice());
  line_->SendText("\xCD");
  EXPECT_TRUE(line_->TakeCarrierNotice());
}

}  // namespace
}  // namespace gatepass::line
