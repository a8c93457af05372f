// The messages between a running door's console and `gatepass --attach`.
// Each is one message of a SOCK_SEQPACKET Unix socket, so a message is never
// split or run together with the next. Every message starts with the magic
// "GPCN", the wire version and a kind byte; the door's hello keeps the door's
// version text right after that header in every wire version, so a client of
// another version can still name the door it found. A frame carries only the
// rows that changed since the client's last one (all 25 for its first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/console/cell_screen.h"

namespace gatepass::console {

inline constexpr uint8_t kConsoleWireVersion = 3;

// The longest message a client may send; anything longer is garbage.
inline constexpr size_t kConsoleClientMessageMax = 16;
// Room for the longest message the door sends (a frame).
inline constexpr size_t kConsoleDoorMessageMax = 8192;

enum class ConsoleRole : uint8_t {
  kController = 1,  // its keys are the sysop's keys
  kWatcher = 2,     // sees the cells, its keys are not taken
};

struct ConsoleHello {
  std::string door_version;  // as the status line shows it ("Gatepass StandAlone v4.0sa")
  int node = 0;
  ConsoleRole role = ConsoleRole::kWatcher;
  std::string caller;
};

// What `gatepass --list` is told of the node: the screen the caller is on,
// since when (Unix time, 0 when not known), its detail, and how many sysops
// are attached.
struct ConsoleActivity {
  std::string screen;
  int64_t since = 0;
  std::string detail;
  int sysops = 0;
};

// The door's messages.
std::string EncodeHello(const ConsoleHello& hello);
// The cursor, whether it shows, and the rows of `screen` that differ from
// `seen`: every row when `seen` is null. Empty when nothing differs at all.
std::string EncodeFrame(const CellScreen& screen, const CellScreen* seen = nullptr);
// The answer to a client's list request.
std::string EncodeActivity(const ConsoleActivity& activity);
std::string EncodeBeep();
// The controller is to run the sysop's shell on its own terminal and say when
// it is back.
std::string EncodeShellRequest();
// The client's role changed (a watcher that became the controller).
std::string EncodeRole(ConsoleRole role);

// The client's messages. Its hello answers the door's, at once: a
// connection that has not given it soon after it was taken is dropped.
std::string EncodeClientHello();
// In place of the hello: `gatepass --list` asks what the node is doing, and
// goes once answered. It is not an attached sysop.
std::string EncodeListRequest();
std::string EncodeKey(std::string_view dos_key);  // one or two bytes
std::string EncodeShellDone(int status);

struct DoorMessage {
  enum class Kind { kHello, kFrame, kBeep, kShellRequest, kRole, kActivity } kind = Kind::kBeep;
  ConsoleHello hello;                        // kHello
  ConsoleRole role = ConsoleRole::kWatcher;  // kRole
  ConsoleActivity activity;                  // kActivity
};

// What a client makes of a message from the door. A frame is written into
// `screen` (the rows it carries, the cursor, its visibility). `problem` tells a message the
// client cannot take: not this protocol, another wire version (naming the
// door's version when the message says it), or a malformed message.
struct DecodedDoorMessage {
  std::optional<DoorMessage> message;
  std::string problem;
  // Another wire version: which, and the door's version text when the
  // message was its hello.
  int other_wire_version = 0;
  std::string other_door_version;
};
DecodedDoorMessage DecodeDoorMessage(std::string_view bytes, CellScreen& screen);

struct ClientMessage {
  enum class Kind { kHello, kKey, kShellDone, kListRequest } kind = Kind::kKey;
  std::string key;  // kKey
  int status = 0;   // kShellDone
};

// Nothing when the bytes are not a well-formed client message of this wire
// version: the door drops such a client.
std::optional<ClientMessage> DecodeClientMessage(std::string_view bytes);

}  // namespace gatepass::console
