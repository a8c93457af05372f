#include "src/line/telnet_codec.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it
// clang-format off
#include <libtelnet.h>
// clang-format on

#include <cstring>

namespace gatepass::line {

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
constexpr char kIac = '\xFF';

// The first `byte` in [from, end), or end.
const char* Find(const char* from, const char* end, char byte) {
  const void* at =
      std::memchr(from, static_cast<unsigned char>(byte), static_cast<size_t>(end - from));
  return at ? static_cast<const char*>(at) : end;
}

// Appends the run of IAC bytes that starts at `from`, each doubled, and
// returns where the run ends.
const char* AppendIacRun(const char* from, const char* end, std::string& wire) {
  const char* run_end = from;
  while (run_end < end && *run_end == kIac) ++run_end;
  wire.append(2 * static_cast<size_t>(run_end - from), kIac);
  return run_end;
}

// The output side is ours rather than libtelnet's, whose telnet_send calls
// back once for every 0xFF: a file full of them made the relay the slow end
// of a transfer. Both append whole runs of plain bytes at once and give the
// same bytes libtelnet did. Binary mode is AppendDoubledIac alone.

// Outside binary mode: IAC doubled, and a CR followed by NUL unless, for
// text, it starts a CR LF inside `data`.
void AppendNvt(std::string_view data, TelnetLineEnds line_ends, std::string& wire) {
  const char* p = data.data();
  const char* const end = p + data.size();
  const char* next_iac = Find(p, end, kIac);
  const char* next_cr = Find(p, end, kCr);
  while (p < end) {
    if (next_iac < p) next_iac = Find(p, end, kIac);
    if (next_cr < p) next_cr = Find(p, end, kCr);
    const char* special = next_iac < next_cr ? next_iac : next_cr;
    wire.append(p, static_cast<size_t>(special - p));
    if (special == end) break;
    if (special == next_iac) {
      p = AppendIacRun(special, end, wire);
      continue;
    }
    wire.push_back(kCr);
    const bool line_end =
        line_ends == TelnetLineEnds::kText && special + 1 < end && special[1] == kLf;
    if (!line_end) wire.push_back(kNul);
    p = special + 1;
  }
}

}  // namespace

void AppendDoubledIac(std::string_view data, std::string& wire) {
  const char* p = data.data();
  const char* const end = p + data.size();
  while (p < end) {
    const char* iac = Find(p, end, kIac);
    wire.append(p, static_cast<size_t>(iac - p));
    if (iac == end) break;
    p = AppendIacRun(iac, end, wire);
  }
}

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
  if (binary_.send) {
    AppendDoubledIac(data, wire);
  } else {
    AppendNvt(data, line_ends_, wire);
  }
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

}  // namespace gatepass::line
