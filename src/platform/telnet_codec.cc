#include "src/platform/telnet_codec.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it
// clang-format off
#include <libtelnet.h>
// clang-format on

#include <cstring>

namespace gatepass::platform {

namespace {

// What the door takes part in; libtelnet refuses everything else. The caller
// may suppress go-ahead and send binary too; its echo is refused, because the
// door echoes and two echoing ends would bounce each key for ever.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kNul = '\0';
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

TelnetCodec::TelnetCodec(TelnetLineEnds line_ends)
    : line_ends_(line_ends), telnet_(telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this)) {
  wire_ = &discard_;
  data_ = &discard_;
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->Handle(*event);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      // A caller may not switch on a compression the door never agreed to:
      // what it sends compressed is dropped until the stream ends.
      if (!inflating_ && !overlong_) TakeData(std::string_view(event.data.buffer, event.data.size));
      break;
    case TELNET_EV_SEND:
      if (receiving_) overlong_ = false;  // an answer: a command was read
      if (!(receiving_ && inflating_)) wire_->append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // A subnegotiation longer than libtelnet keeps makes it go back to data
      // in the middle; the rest of it is no input. libtelnet says so only in
      // the message (its error code is not filled in).
      if (event.error.msg && std::strstr(event.error.msg, "buffer size limit")) overlong_ = true;
      break;
    case TELNET_EV_IAC:
    case TELNET_EV_SUBNEGOTIATION:
      overlong_ = false;
      break;
    case TELNET_EV_COMPRESS:
      inflating_ = event.compress.state != 0;
      break;
    case TELNET_EV_DO:
      overlong_ = false;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_.send = true;
      break;
    case TELNET_EV_DONT:
      overlong_ = false;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_.send = false;
      break;
    case TELNET_EV_WILL:
      overlong_ = false;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_.receive = true;
      break;
    case TELNET_EV_WONT:
      overlong_ = false;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_.receive = false;
      break;
    default:
      // The parsed forms of some subnegotiations change nothing; neither do
      // libtelnet's other complaints about malformed input, after which its
      // parser has gone back to data by itself.
      break;
  }
}

void TelnetCodec::TakeData(std::string_view bytes) {
  std::string& out = *data_;
  if (line_ends_ == TelnetLineEnds::kTransparent && binary_.receive) {
    out.append(bytes);
    after_cr_ = false;
    return;
  }
  for (char c : bytes) {
    const bool pair_tail = c == kNul || (c == kLf && line_ends_ == TelnetLineEnds::kText);
    if (after_cr_ && pair_tail) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == kCr;
    out.push_back(c);
  }
}

void TelnetCodec::Offer(std::string& wire) {
  if (!telnet_) return;
  wire_ = &wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  wire_ = &discard_;
}

void TelnetCodec::Assume(TelnetBinary binary) {
  if (!telnet_) return;
  // libtelnet's option state can only be moved by negotiating: ask, and feed
  // it the agreement the door already had, with nothing reaching the line.
  auto agree = [this](unsigned char ask, unsigned char answer) {
    telnet_negotiate(telnet_, ask, TELNET_TELOPT_BINARY);
    const char reply[3] = {static_cast<char>(TELNET_IAC), static_cast<char>(answer),
                           static_cast<char>(TELNET_TELOPT_BINARY)};
    telnet_recv(telnet_, reply, sizeof reply);
  };
  wire_ = &discard_;
  data_ = &discard_;
  if (binary.send) agree(TELNET_WILL, TELNET_DO);
  if (binary.receive) agree(TELNET_DO, TELNET_WILL);
  discard_.clear();
}

void TelnetCodec::Receive(std::string_view raw, std::string& data, std::string& answers) {
  if (!telnet_ || raw.empty()) return;
  data_ = &data;
  wire_ = &answers;
  receiving_ = true;
  telnet_recv(telnet_, raw.data(), raw.size());
  receiving_ = false;
  data_ = &discard_;
  wire_ = &discard_;
  discard_.clear();
}

void TelnetCodec::Send(std::string_view data, std::string& wire) {
  if (!telnet_ || data.empty()) return;
  wire_ = &wire;
  if (binary_.send) {
    telnet_send(telnet_, data.data(), data.size());
  } else {
    std::string nvt;
    nvt.reserve(data.size() + data.size() / 16);
    for (size_t i = 0; i < data.size(); ++i) {
      nvt.push_back(data[i]);
      if (data[i] != kCr) continue;
      const bool line_end =
          line_ends_ == TelnetLineEnds::kText && i + 1 < data.size() && data[i + 1] == kLf;
      if (!line_end) nvt.push_back(kNul);
    }
    telnet_send(telnet_, nvt.data(), nvt.size());
  }
  wire_ = &discard_;
}

std::string TelnetBinaryText(TelnetBinary binary) {
  if (binary.send && binary.receive) return "both";
  if (binary.send) return "send";
  if (binary.receive) return "receive";
  return "none";
}

TelnetBinary ParseTelnetBinary(std::string_view text) {
  if (text == "send") return {true, false};
  if (text == "receive") return {false, true};
  if (text == "none") return {false, false};
  return {true, true};
}

}  // namespace gatepass::platform
