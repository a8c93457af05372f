// Telnet (RFC 854) on the caller's line: the options the door offers and
// accepts, the escaping of 0xFF both ways and what happens to carriage
// returns. libtelnet negotiates and decodes the caller's input; the output is
// escaped here, a run of plain bytes at a time. The door's telnet line and the
// transfer relay of the dsz adapter share it, so the caller meets one telnet
// whatever runs.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace gatepass::line {

// Which directions carry 8-bit data untouched (the BINARY option), seen from
// this end of the line: `send` towards the caller, `receive` from the caller.
struct TelnetBinary {
  bool send = false;
  bool receive = false;
  bool operator==(const TelnetBinary&) const = default;
};

// Appends `data` to `wire` with every IAC (0xFF) doubled and nothing else
// changed: the output of a binary telnet session, and all the escaping a
// board that relays the door's bytes raw to a telnet client leaves to the door.
void AppendDoubledIac(std::string_view data, std::string& wire);

// What carriage returns mean on the line.
enum class TelnetLineEnds {
  // Keys and screen text. Enter arrives as CR NUL or CR LF (clients differ,
  // binary or not) and is one CR for the door. Outside binary mode a CR that
  // is not the start of CR LF goes out as CR NUL, as the protocol asks.
  kText,
  // A byte stream (a file transfer). Outside binary mode every CR goes out as
  // CR NUL and CR NUL comes back as CR, so each byte arrives as it was sent;
  // in binary mode CR is a byte like any other.
  kTransparent,
};

class TelnetCodec {
 public:
  explicit TelnetCodec(TelnetLineEnds line_ends);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // False when libtelnet could not set itself up (no memory).
  bool ok() const { return telnet_ != nullptr; }

  // The opening offers: binary both ways, WILL ECHO, WILL SGA. Every other
  // option the caller raises is refused. The negotiation keeps the state of
  // each option (RFC 1143), so a request that changes nothing gets no answer
  // and the two ends never loop.
  void Offer(std::string& wire);
  // Starts from the binary state that an earlier negotiation on this line
  // reached (the door's, for the relay), without sending anything.
  void Assume(TelnetBinary binary);
  // Decodes the caller's bytes: data is appended to `data`, answers to the
  // caller's negotiation to `answers`. State carries over between calls, so a
  // command or a CR NUL split between two reads is still one.
  void Receive(std::string_view raw, std::string& data, std::string& answers);
  // Encodes `data` for the caller (0xFF doubled; outside binary mode CR as
  // the line ends ask) and appends it to `wire`. Nothing is carried over
  // between calls: a CR at the end of `data` is never taken for half a CR LF.
  void Send(std::string_view data, std::string& wire);

  TelnetBinary binary() const { return binary_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(const telnet_event_t& event);
  void TakeData(std::string_view bytes);

  TelnetLineEnds line_ends_;
  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where decoded data goes during Receive
  std::string* wire_ = nullptr;  // where bytes for the caller go
  std::string discard_;
  bool receiving_ = false;
  bool inflating_ = false;
  bool overlong_ = false;  // inside a subnegotiation libtelnet gave up on
  bool after_cr_ = false;
  TelnetBinary binary_;
};

// The door hands its binary state to the dsz adapter in GATEPASS_TELNET_BINARY:
// "both", "send", "receive" or "none". An empty or unknown text reads as both
// ways, what the door's offer reaches with every client that can take a file.
std::string TelnetBinaryText(TelnetBinary binary);
TelnetBinary ParseTelnetBinary(std::string_view text);

}  // namespace gatepass::line
