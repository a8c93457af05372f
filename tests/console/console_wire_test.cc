#include "src/console/console_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace gatepass::console {
namespace {

// The message with its wire-version byte replaced.
std::string WithVersion(std::string message, uint8_t version) {
  message[4] = static_cast<char>(version);
  return message;
}

TEST(ConsoleWire, AFrameCarriesEveryCellTheCursorAndItsVisibility) {
  CellScreen door;
  door.SetColor(14 + 16, 4);  // blinking yellow on red
  door.Locate(24, 1);
  door.Print("3 ");
  door.Put(1, 1, 0xC9, 0x1F);
  door.Put(25, 80, 0xB0, 0x70);
  door.Locate(12, 40);
  door.SetCursorVisible(false);

  CellScreen client;
  const DecodedDoorMessage decoded = DecodeDoorMessage(EncodeFrame(door), client);
  ASSERT_TRUE(decoded.message) << decoded.problem;
  EXPECT_EQ(decoded.message->kind, DoorMessage::Kind::kFrame);
  EXPECT_EQ(client.cells(), door.cells());
  EXPECT_EQ(client.Row(), 12);
  EXPECT_EQ(client.Column(), 40);
  EXPECT_FALSE(client.CursorVisible());
}

TEST(ConsoleWire, TheHelloNamesTheDoorItsNodeTheRoleAndTheCaller) {
  const ConsoleHello sent{"Gatepass StandAlone v4.0sa", 300, ConsoleRole::kController,
                          "IRIS IVERSON"};
  CellScreen screen;
  const DecodedDoorMessage decoded = DecodeDoorMessage(EncodeHello(sent), screen);
  ASSERT_TRUE(decoded.message) << decoded.problem;
  const ConsoleHello& got = decoded.message->hello;
  EXPECT_EQ(got.door_version, sent.door_version);
  EXPECT_EQ(got.node, 300);
  EXPECT_EQ(got.role, ConsoleRole::kController);
  EXPECT_EQ(got.caller, "IRIS IVERSON");
}

// A door of another wire version is named by the version text its hello
// keeps in the same place, whatever else changed.
TEST(ConsoleWire, AnotherVersionIsNamedNotRead) {
  const std::string hello =
      WithVersion(EncodeHello({"Gatepass 5.0", 1, ConsoleRole::kWatcher, "X"}), 9);
  CellScreen screen;
  const DecodedDoorMessage decoded = DecodeDoorMessage(hello + "more of a newer layout", screen);
  EXPECT_FALSE(decoded.message);
  EXPECT_EQ(decoded.other_wire_version, 9);
  EXPECT_EQ(decoded.other_door_version, "Gatepass 5.0");

  const DecodedDoorMessage frame = DecodeDoorMessage(WithVersion(EncodeFrame(screen), 7), screen);
  EXPECT_EQ(frame.other_wire_version, 7);
  EXPECT_EQ(frame.other_door_version, "");
}

TEST(ConsoleWire, MalformedDoorMessagesAreRefusedAndLeaveTheScreenAlone) {
  CellScreen door;
  door.Print("keep");
  const std::string frame = EncodeFrame(door);
  std::string bad_cursor = frame;
  bad_cursor[6] = 26;  // row 26
  std::string bad_role = EncodeRole(ConsoleRole::kController);
  bad_role[6] = 3;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not this protocol", "HTTP/1.1 200 OK"},
      {"a frame cut short", frame.substr(0, frame.size() - 1)},
      {"a cursor off the screen", bad_cursor},
      {"an unknown role", bad_role},
      {"a beep with a tail", EncodeBeep() + "x"},
      {"a hello cut short",
       EncodeHello({"Gatepass", 1, ConsoleRole::kWatcher, "NAME"}).substr(0, 12)},
      {"an unknown kind", EncodeBeep().substr(0, 5) + "Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CellScreen client;
    const DecodedDoorMessage decoded = DecodeDoorMessage(c.bytes, client);
    EXPECT_FALSE(decoded.message);
    EXPECT_FALSE(decoded.problem.empty());
    EXPECT_EQ(client.At(1, 1).ch, ' ');
  }
}

TEST(ConsoleWire, ClientMessagesAreKeysOrTheShellsEndAndNothingElse) {
  const std::optional<ClientMessage> key = DecodeClientMessage(EncodeKey("a"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->kind, ClientMessage::Kind::kKey);
  EXPECT_EQ(key->key, "a");
  const std::optional<ClientMessage> up = DecodeClientMessage(EncodeKey(std::string("\0\x48", 2)));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->key, std::string("\0\x48", 2));
  const std::optional<ClientMessage> done = DecodeClientMessage(EncodeShellDone(-1));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, ClientMessage::Kind::kShellDone);
  EXPECT_EQ(done->status, -1);
  const std::optional<ClientMessage> hello = DecodeClientMessage(EncodeClientHello());
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->kind, ClientMessage::Kind::kHello);

  const std::string header = EncodeKey("a").substr(0, 6);
  const struct {
    const char* what;
    std::string bytes;
  } garbage[] = {
      {"no magic", "hello"},
      {"another version", WithVersion(EncodeKey("a"), 7)},
      {"a hello with more", EncodeClientHello() + "x"},
      {"a key of nothing", header},
      {"a lone NUL", header + std::string(1, '\0')},
      {"two characters", header + "ab"},
      {"three bytes", header + std::string("\0\x48x", 3)},
      {"a shell's end without its status", EncodeShellDone(0).substr(0, 8)},
      {"an unknown kind", header.substr(0, 5) + "Q" + "a"},
      {"oversized", EncodeKey("a") + std::string(64, 'x')},
  };
  for (const auto& g : garbage) {
    SCOPED_TRACE(g.what);
    EXPECT_FALSE(DecodeClientMessage(g.bytes));
  }
}

}  // namespace
}  // namespace gatepass::console
