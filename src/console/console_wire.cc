#include "src/console/console_wire.h"

#include <algorithm>

namespace gatepass::console {

namespace {

constexpr char kMagic[4] = {'G', 'P', 'C', 'N'};
constexpr size_t kHeader = 6;  // magic, wire version, kind

// Message kinds, door to client.
constexpr char kHelloKind = 'H';
constexpr char kFrameKind = 'F';
constexpr char kBeepKind = 'B';
constexpr char kShellKind = 'S';
constexpr char kRoleKind = 'R';
// Client to door.
constexpr char kKeyKind = 'K';
constexpr char kShellDoneKind = 'D';
constexpr char kClientHelloKind = 'h';

constexpr size_t kCells = CellScreen::kRows * CellScreen::kColumns;
constexpr size_t kFrameSize = kHeader + 3 + 2 * kCells;
constexpr size_t kTextMax = 255;

std::string Header(char kind) {
  std::string bytes(kMagic, sizeof kMagic);
  bytes += static_cast<char>(kConsoleWireVersion);
  bytes += kind;
  return bytes;
}

void AddText(std::string& bytes, std::string_view text) {
  text = text.substr(0, std::min(text.size(), kTextMax));
  bytes += static_cast<char>(text.size());
  bytes += text;
}

bool HasMagic(std::string_view bytes) {
  return bytes.size() >= kHeader && std::equal(kMagic, kMagic + sizeof kMagic, bytes.begin());
}

uint8_t Byte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// Reads a length-prefixed text at `at`; false when it runs past the end.
bool TakeText(std::string_view bytes, size_t& at, std::string& text) {
  if (at >= bytes.size()) return false;
  const size_t length = Byte(bytes, at);
  if (at + 1 + length > bytes.size()) return false;
  text.assign(bytes.substr(at + 1, length));
  at += 1 + length;
  return true;
}

bool ValidRole(uint8_t role) {
  return role == static_cast<uint8_t>(ConsoleRole::kController) ||
         role == static_cast<uint8_t>(ConsoleRole::kWatcher);
}

}  // namespace

std::string EncodeHello(const ConsoleHello& hello) {
  std::string bytes = Header(kHelloKind);
  AddText(bytes, hello.door_version);
  bytes += static_cast<char>(hello.node & 0xFF);
  bytes += static_cast<char>((hello.node >> 8) & 0xFF);
  bytes += static_cast<char>(hello.role);
  AddText(bytes, hello.caller);
  return bytes;
}

std::string EncodeFrame(const CellScreen& screen) {
  std::string bytes = Header(kFrameKind);
  bytes.reserve(kFrameSize);
  bytes += static_cast<char>(screen.Row());
  bytes += static_cast<char>(screen.Column());
  bytes += static_cast<char>(screen.CursorVisible() ? 1 : 0);
  for (const Cell& cell : screen.cells()) {
    bytes += static_cast<char>(cell.ch);
    bytes += static_cast<char>(cell.attr);
  }
  return bytes;
}

std::string EncodeBeep() { return Header(kBeepKind); }

std::string EncodeShellRequest() { return Header(kShellKind); }

std::string EncodeRole(ConsoleRole role) {
  std::string bytes = Header(kRoleKind);
  bytes += static_cast<char>(role);
  return bytes;
}

std::string EncodeClientHello() { return Header(kClientHelloKind); }

std::string EncodeKey(std::string_view dos_key) {
  std::string bytes = Header(kKeyKind);
  bytes += dos_key.substr(0, 2);
  return bytes;
}

std::string EncodeShellDone(int status) {
  std::string bytes = Header(kShellDoneKind);
  const auto value = static_cast<uint32_t>(status);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

DecodedDoorMessage DecodeDoorMessage(std::string_view bytes, CellScreen& screen) {
  DecodedDoorMessage decoded;
  if (!HasMagic(bytes)) {
    decoded.problem = "it does not speak the Gatepass console protocol";
    return decoded;
  }
  const uint8_t version = Byte(bytes, 4);
  const char kind = bytes[5];
  if (version != kConsoleWireVersion) {
    decoded.other_wire_version = version;
    size_t at = kHeader;
    if (kind == kHelloKind) TakeText(bytes, at, decoded.other_door_version);
    decoded.problem = "its door speaks console protocol " + std::to_string(version) +
                      ", this gatepass speaks " + std::to_string(kConsoleWireVersion);
    return decoded;
  }
  DoorMessage message;
  size_t at = kHeader;
  switch (kind) {
    case kHelloKind: {
      message.kind = DoorMessage::Kind::kHello;
      ConsoleHello& hello = message.hello;
      if (!TakeText(bytes, at, hello.door_version) || at + 3 > bytes.size() ||
          !ValidRole(Byte(bytes, at + 2))) {
        break;
      }
      hello.node = Byte(bytes, at) | (Byte(bytes, at + 1) << 8);
      hello.role = static_cast<ConsoleRole>(Byte(bytes, at + 2));
      at += 3;
      if (!TakeText(bytes, at, hello.caller) || at != bytes.size()) break;
      decoded.message = message;
      return decoded;
    }
    case kFrameKind: {
      if (bytes.size() != kFrameSize) break;
      const int row = Byte(bytes, at);
      const int column = Byte(bytes, at + 1);
      if (row < 1 || row > CellScreen::kRows || column < 1 || column > CellScreen::kColumns) {
        break;
      }
      at += 3;
      for (int r = 1; r <= CellScreen::kRows; ++r) {
        for (int c = 1; c <= CellScreen::kColumns; ++c, at += 2) {
          screen.Put(r, c, Byte(bytes, at), Byte(bytes, at + 1));
        }
      }
      screen.Locate(row, column);
      screen.SetCursorVisible(Byte(bytes, kHeader + 2) != 0);
      message.kind = DoorMessage::Kind::kFrame;
      decoded.message = message;
      return decoded;
    }
    case kBeepKind:
    case kShellKind:
      if (bytes.size() != kHeader) break;
      message.kind =
          kind == kBeepKind ? DoorMessage::Kind::kBeep : DoorMessage::Kind::kShellRequest;
      decoded.message = message;
      return decoded;
    case kRoleKind:
      if (bytes.size() != kHeader + 1 || !ValidRole(Byte(bytes, at))) break;
      message.kind = DoorMessage::Kind::kRole;
      message.role = static_cast<ConsoleRole>(Byte(bytes, at));
      decoded.message = message;
      return decoded;
    default:
      break;
  }
  decoded.problem = "it sent a message this gatepass cannot read";
  return decoded;
}

std::optional<ClientMessage> DecodeClientMessage(std::string_view bytes) {
  if (!HasMagic(bytes) || Byte(bytes, 4) != kConsoleWireVersion ||
      bytes.size() > kConsoleClientMessageMax) {
    return std::nullopt;
  }
  ClientMessage message;
  const std::string_view payload = bytes.substr(kHeader);
  switch (bytes[5]) {
    case kKeyKind:
      // A DOS key: one character, or a 0 byte and a scan code.
      if (payload.empty() || payload.size() > 2 || (payload.size() == 2) != (payload[0] == '\0')) {
        return std::nullopt;
      }
      message.kind = ClientMessage::Kind::kKey;
      message.key = std::string(payload);
      return message;
    case kClientHelloKind:
      if (!payload.empty()) return std::nullopt;
      message.kind = ClientMessage::Kind::kHello;
      return message;
    case kShellDoneKind: {
      if (payload.size() != 4) return std::nullopt;
      uint32_t value = 0;
      for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte(payload, i)) << (8 * i);
      message.kind = ClientMessage::Kind::kShellDone;
      message.status = static_cast<int32_t>(value);
      return message;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace gatepass::console
