// The codec's output against libtelnet's own: whatever the data, the mode and
// where the data is cut into calls, the caller gets the same bytes as when
// every byte went out through telnet_send.
#include <gtest/gtest.h>

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <random>
#include <string>
#include <string_view>
#include <vector>
// clang-format off
#include <libtelnet.h>
// clang-format on

#include "src/line/telnet_codec.h"

namespace gatepass::line {
namespace {

// The output as libtelnet makes it: outside binary mode CR becomes CR NUL
// (for text, unless LF follows in the same call), then telnet_send doubles
// every 0xFF.
class LibtelnetSender {
 public:
  LibtelnetSender(bool binary, TelnetLineEnds line_ends)
      : binary_(binary), line_ends_(line_ends), telnet_(telnet_init(kNone, &OnEvent, 0, this)) {}
  ~LibtelnetSender() { telnet_free(telnet_); }
  bool ok() const { return telnet_ != nullptr; }

  void Send(std::string_view data) {
    std::string nvt;
    for (size_t i = 0; i < data.size(); ++i) {
      nvt.push_back(data[i]);
      if (binary_ || data[i] != '\r') continue;
      const bool line_end =
          line_ends_ == TelnetLineEnds::kText && i + 1 < data.size() && data[i + 1] == '\n';
      if (!line_end) nvt.push_back('\0');
    }
    telnet_send(telnet_, nvt.data(), nvt.size());
  }
  const std::string& wire() const { return wire_; }

 private:
  static constexpr telnet_telopt_t kNone[] = {{-1, 0, 0}};
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    if (event->type == TELNET_EV_SEND)
      static_cast<LibtelnetSender*>(self)->wire_.append(event->data.buffer, event->data.size);
  }
  bool binary_;
  TelnetLineEnds line_ends_;
  telnet_t* telnet_;
  std::string wire_;
};

// Random bytes drawn from `alphabet` (all 256 values when it is empty).
std::string Bytes(std::mt19937& rng, size_t n, std::string_view alphabet = {}) {
  std::string data(n, '\0');
  for (char& c : data) {
    c = alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
  }
  return data;
}

// Where two outputs first differ, for a readable failure on large data.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "differs at byte " + std::to_string(i) + " of " + std::to_string(want.size()) + " (got " +
         std::to_string(got.size()) + " bytes)";
}

TEST(TelnetCodec, SendsWhatLibtelnetSendsForAnyDataModeAndSplit) {
  std::mt19937 rng(20261225);
  struct Data {
    const char* what;
    std::string bytes;
  };
  const std::string kCrLfNul = std::string("\r\n") + '\0';
  const std::vector<Data> data = {
      {"random", Bytes(rng, 96 * 1024)},
      {"all 0xFF", std::string(96 * 1024, '\xFF')},
      {"CR, LF, NUL and 0xFF", Bytes(rng, 32 * 1024, kCrLfNul + "\xFF")},
      {"CR, LF and NUL among text", Bytes(rng, 32 * 1024, kCrLfNul + "ab")},
      {"runs of 0xFF and CR", Bytes(rng, 32 * 1024, "\xFF\xFF\xFF\xFF\r\rx")},
      {"edges", "\r" + kCrLfNul + "\xFF\r\n\r\xFF\r"},
  };
  struct Mode {
    const char* what;
    TelnetBinary binary;
    TelnetLineEnds line_ends;
  };
  const Mode modes[] = {
      {"binary stream", {true, true}, TelnetLineEnds::kTransparent},
      {"NVT stream", {false, false}, TelnetLineEnds::kTransparent},
      {"NVT stream, binary from the caller", {false, true}, TelnetLineEnds::kTransparent},
      {"binary text", {true, false}, TelnetLineEnds::kText},
      {"NVT text", {false, false}, TelnetLineEnds::kText},
  };
  for (const Data& d : data) {
    for (const Mode& m : modes) {
      // Whole, a byte at a time, and cut at random places.
      std::vector<std::vector<size_t>> splits = {{d.bytes.size()},
                                                 std::vector<size_t>(d.bytes.size(), 1)};
      for (int i = 0; i < 8; ++i) {
        std::vector<size_t> sizes;
        for (size_t left = d.bytes.size(); left > 0;) {
          const size_t n = std::min<size_t>(left, 1 + rng() % (i < 4 ? 16 : 20000));
          sizes.push_back(n);
          left -= n;
        }
        splits.push_back(sizes);
      }
      for (size_t s = 0; s < splits.size(); ++s) {
        TelnetCodec codec(m.line_ends);
        ASSERT_TRUE(codec.ok());
        codec.Assume(m.binary);
        LibtelnetSender reference(m.binary.send, m.line_ends);
        ASSERT_TRUE(reference.ok());
        std::string wire;
        size_t at = 0;
        for (size_t n : splits[s]) {
          const std::string_view chunk(d.bytes.data() + at, n);
          codec.Send(chunk, wire);
          reference.Send(chunk);
          at += n;
        }
        ASSERT_EQ(FirstDifference(wire, reference.wire()), "")
            << d.what << ", " << m.what << ", split " << s;
      }
    }
  }
}

}  // namespace
}  // namespace gatepass::line
