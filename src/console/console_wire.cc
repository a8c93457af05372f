/*
 * Turns console messages into bytes and back, for the door and for its client. Each Encode
 * function starts from Header and appends its fields, with numbers low byte first and texts behind
 * a length byte. The two decoders check magic, version and exact length before they accept a
 * message, so a short or overlong one is rejected as a whole. Nothing is kept between calls: the
 * caller of EncodeFrame supplies the screen the client last saw, and DecodeDoorMessage applies the
 * changed rows to the client's copy. Frames must therefore be applied in the order they were made.
 */
#include "src/console/console_wire.h"

#include <algorithm>

namespace gatepass::console {

namespace {

constexpr char kMagic[4] = {'G', 'P', 'C', 'N'};
// 4 + 1 + 1 bytes: the version sits at offset 4, the kind at 5, and the payload starts at 6.
constexpr size_t kHeader = 6;  // magic, wire version, kind

// Message kinds, door to client.
constexpr char kHelloKind = 'H';
constexpr char kFrameKind = 'F';
constexpr char kBeepKind = 'B';
constexpr char kShellKind = 'S';
constexpr char kRoleKind = 'R';
constexpr char kActivityKind = 'A';
// Client to door.
constexpr char kKeyKind = 'K';
constexpr char kShellDoneKind = 'D';
// Differs from the door's hello only in case.
constexpr char kClientHelloKind = 'h';
constexpr char kListRequestKind = 'L';

// A frame: cursor row, column and visibility, the number of rows, then each
// row as its number and its 80 cells (character, attribute).
constexpr size_t kFrameHead = kHeader + 4;
// 1 + 2 * 80 = 161 bytes, so a full frame of 25 rows takes 10 + 25 * 161 = 4035 bytes, within
// kConsoleDoorMessageMax.
constexpr size_t kRowSize = 1 + 2 * CellScreen::kColumns;
// The largest length that the single length byte can hold.
constexpr size_t kTextMax = 255;

std::string Header(char kind) {
  std::string bytes(kMagic, sizeof kMagic);
  bytes += static_cast<char>(kConsoleWireVersion);
  bytes += kind;
  return bytes;
}

// Longer text is cut without notice, which keeps the length byte true to what follows it. An empty
// text is a lone 0 byte.
void AddText(std::string& bytes, std::string_view text) {
  text = text.substr(0, std::min(text.size(), kTextMax));
  bytes += static_cast<char>(text.size());
  bytes += text;
}

// Also guarantees that the version and kind bytes exist, which is why the decoders read offsets 4
// and 5 without a check of their own.
bool HasMagic(std::string_view bytes) {
  return bytes.size() >= kHeader && std::equal(kMagic, kMagic + sizeof kMagic, bytes.begin());
}

// Goes through uint8_t because char may be signed: byte 0xC8 must read as 200, not -56. The index
// is not checked here; callers compare it with the size first.
uint8_t Byte(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// Reads a length-prefixed text at `at`; false when it runs past the end.
bool TakeText(std::string_view bytes, size_t& at, std::string& text) {
  if (at >= bytes.size()) return false;
  const size_t length = Byte(bytes, at);
  // With `at` 6 and a length byte of 5, the text fills offsets 7 to 11, so at least 12 bytes are
  // needed. `at` moves only on success.
  if (at + 1 + length > bytes.size()) return false;
  text.assign(bytes.substr(at + 1, length));
  at += 1 + length;
  return true;
}

// Tested before the cast to ConsoleRole, so no value without an enumerator gets into a message.
bool ValidRole(uint8_t role) {
  return role == static_cast<uint8_t>(ConsoleRole::kController) ||
         role == static_cast<uint8_t>(ConsoleRole::kWatcher);
}

}  // namespace

std::string EncodeHello(const ConsoleHello& hello) {
  std::string bytes = Header(kHelloKind);
  AddText(bytes, hello.door_version);
  // Two bytes, low one first: node 300 (0x012C) goes out as 2C 01. Bits above the sixteenth are
  // lost.
  bytes += static_cast<char>(hello.node & 0xFF);
  bytes += static_cast<char>((hello.node >> 8) & 0xFF);
  bytes += static_cast<char>(hello.role);
  AddText(bytes, hello.caller);
  return bytes;
}

std::string EncodeFrame(const CellScreen& screen, const CellScreen* seen) {
  std::string rows;
  int count = 0;
  for (int r = 1; r <= CellScreen::kRows; ++r) {
    const Cell* now = &screen.At(r, 1);
    // A row is sent whole or not at all: one changed cell costs all 161 bytes. The comparison
    // relies on the cells of a row lying next to each other in memory.
    if (seen != nullptr && std::equal(now, now + CellScreen::kColumns, &seen->At(r, 1))) continue;
    ++count;
    rows += static_cast<char>(r);
    for (int c = 0; c < CellScreen::kColumns; ++c) {
      rows += static_cast<char>(now[c].ch);
      rows += static_cast<char>(now[c].attr);
    }
  }
  // A moved or hidden cursor alone still makes a frame, of 10 bytes with a row count of 0. With no
  // `seen` screen the result is never empty.
  if (seen != nullptr && count == 0 && seen->Row() == screen.Row() &&
      seen->Column() == screen.Column() && seen->CursorVisible() == screen.CursorVisible()) {
    return {};
  }
  std::string bytes = Header(kFrameKind);
  bytes.reserve(kFrameHead + rows.size());
  bytes += static_cast<char>(screen.Row());
  bytes += static_cast<char>(screen.Column());
  bytes += static_cast<char>(screen.CursorVisible() ? 1 : 0);
  bytes += static_cast<char>(count);
  bytes += rows;
  return bytes;
}

std::string EncodeActivity(const ConsoleActivity& activity) {
  std::string bytes = Header(kActivityKind);
  AddText(bytes, activity.screen);
  // Made unsigned so that the shifts work on the plain bit pattern; the decoder's cast back to
  // int64_t restores negative times too.
  const auto since = static_cast<uint64_t>(activity.since);
  for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>((since >> shift) & 0xFF);
  AddText(bytes, activity.detail);
  // Clamped to what two bytes hold: 70000 is sent as 65535 instead of wrapping round to 4464, and
  // a negative count as 0.
  const int sysops = std::clamp(activity.sysops, 0, 0xFFFF);
  bytes += static_cast<char>(sysops & 0xFF);
  bytes += static_cast<char>((sysops >> 8) & 0xFF);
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

std::string EncodeListRequest() { return Header(kListRequestKind); }

std::string EncodeKey(std::string_view dos_key) {
  std::string bytes = Header(kKeyKind);
  // Further bytes are dropped. An empty key still yields a message, but DecodeClientMessage
  // refuses it.
  bytes += dos_key.substr(0, 2);
  return bytes;
}

std::string EncodeShellDone(int status) {
  std::string bytes = Header(kShellDoneKind);
  // A status of -1 travels as FF FF FF FF, and the int32_t cast in DecodeClientMessage makes it -1
  // again.
  const auto value = static_cast<uint32_t>(status);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

// Each case returns on success; a `break` inside it means malformed and leads to the shared
// `problem` at the end. The screen is touched only by a frame that has passed all its checks.
DecodedDoorMessage DecodeDoorMessage(std::string_view bytes, CellScreen& screen) {
  DecodedDoorMessage decoded;
  if (!HasMagic(bytes)) {
    decoded.problem = "it does not speak the Gatepass console protocol";
    return decoded;
  }
  const uint8_t version = Byte(bytes, 4);
  const char kind = bytes[5];
  // Decided before the kinds are looked at, since another version may lay out its payloads
  // differently. Only the hello's version text is read, and if it is cut off, other_door_version
  // just stays empty.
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
      // The order matters: the size test for node and role has to come before the read at `at` +
      // 2.
      if (!TakeText(bytes, at, hello.door_version) || at + 3 > bytes.size() ||
          !ValidRole(Byte(bytes, at + 2))) {
        break;
      }
      hello.node = Byte(bytes, at) | (Byte(bytes, at + 1) << 8);
      hello.role = static_cast<ConsoleRole>(Byte(bytes, at + 2));
      at += 3;
      // Bytes left over after the last text make the hello malformed as well.
      if (!TakeText(bytes, at, hello.caller) || at != bytes.size()) break;
      decoded.message = message;
      return decoded;
    }
    case kFrameKind: {
      if (bytes.size() < kFrameHead) break;
      const int row = Byte(bytes, at);
      const int column = Byte(bytes, at + 1);
      const size_t count = Byte(bytes, at + 3);
      // The count fixes the size exactly: two rows need 10 + 2 * 161 = 332 bytes. Once this holds,
      // the loops below can index without bounds checks.
      if (row < 1 || row > CellScreen::kRows || column < 1 || column > CellScreen::kColumns ||
          count > CellScreen::kRows || bytes.size() != kFrameHead + count * kRowSize) {
        break;
      }
      // Rows in order, each once: checked before any cell is written.
      bool rows_valid = true;
      // `previous` starts at 0, so row 0 fails like a repeated row: 3, 7, 25 passes, while 3, 3 or
      // 7, 3 does not. Checking first keeps a bad last row from leaving a half-drawn screen.
      for (size_t i = 0, previous = 0; i < count; ++i) {
        const size_t r = Byte(bytes, kFrameHead + i * kRowSize);
        rows_valid = rows_valid && r > previous && r <= CellScreen::kRows;
        previous = r;
      }
      if (!rows_valid) break;
      for (size_t i = 0; i < count; ++i) {
        at = kFrameHead + i * kRowSize;
        // Steps over the row number; after that `at` advances by one character and attribute pair
        // per column.
        const int r = Byte(bytes, at++);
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
    case kActivityKind: {
      ConsoleActivity& activity = message.activity;
      if (!TakeText(bytes, at, activity.screen) || at + 8 > bytes.size()) break;
      uint64_t since = 0;
      for (int i = 0; i < 8; ++i) since |= static_cast<uint64_t>(Byte(bytes, at + i)) << (8 * i);
      activity.since = static_cast<int64_t>(since);
      at += 8;
      // The two sysop bytes must be the very last ones, which checks both that they are there and
      // that nothing follows.
      if (!TakeText(bytes, at, activity.detail) || at + 2 != bytes.size()) break;
      activity.sysops = Byte(bytes, at) | (Byte(bytes, at + 1) << 8);
      message.kind = DoorMessage::Kind::kActivity;
      decoded.message = message;
      return decoded;
    }
    case kBeepKind:
    case kShellKind:
      // These two consist of the header alone.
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
  // HasMagic comes first because it ensures that the version byte can be read.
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
    case kListRequestKind:
      if (!payload.empty()) return std::nullopt;
      message.kind = bytes[5] == kClientHelloKind ? ClientMessage::Kind::kHello
                                                  : ClientMessage::Kind::kListRequest;
      return message;
    case kShellDoneKind: {
      if (payload.size() != 4) return std::nullopt;
      uint32_t value = 0;
      // Widened to uint32_t before the shift, because a byte of 128 or more moved up by 24 bits
      // does not fit a signed int.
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
