/*
 * Checks the byte messages that pass between a door and the clients watching its console. Door
 * messages are encoded, decoded against a client's CellScreen and compared with what went in; a
 * frame is written into that screen, while activity and hello come back as fields of the decoded
 * message. A later frame is encoded against a base screen, so the client must already hold that
 * base for the result to match. Messages from the client take a separate, stricter decoder.
 * Altered or cut bytes show what each decoder turns away.
 */
#include "src/console/console_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace gatepass::console {
namespace {

// The message with its wire-version byte replaced.
std::string WithVersion(std::string message, uint8_t version) {
  // Byte 4 follows the four bytes that open each message and comes before the kind at byte 5, so
  // the message needs at least five bytes. The string is taken by value, so the caller's copy
  // keeps its own version.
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
  // The client starts blank, so whatever it shows afterwards came out of this one message.
  const DecodedDoorMessage decoded = DecodeDoorMessage(EncodeFrame(door), client);
  ASSERT_TRUE(decoded.message) << decoded.problem;
  EXPECT_EQ(decoded.message->kind, DoorMessage::Kind::kFrame);
  EXPECT_EQ(client.cells(), door.cells());
  EXPECT_EQ(client.Row(), 12);
  EXPECT_EQ(client.Column(), 40);
  EXPECT_FALSE(client.CursorVisible());
}

// After the first frame, a frame carries only the rows that changed since the
// one before, and the client's screen ends up as the door's.
TEST(ConsoleWire, AFrameAfterTheFirstCarriesOnlyTheChangedRows) {
  CellScreen base;
  // Every row gets text, so that clearing the screen later changes all 25. A row left blank here
  // would equal its cleared self and not be sent.
  for (int row = 1; row <= CellScreen::kRows; ++row) {
    base.Locate(row, 1);
    base.Print("row " + std::to_string(row));
  }
  base.Locate(3, 9);
  // The rows field is the number of rows the frame must carry, however many cells changed in each.
  const struct {
    const char* what;
    void (*change)(CellScreen&);
    size_t rows;
  } cases[] = {
      {"one cell", [](CellScreen& s) { s.Put(25, 80, '7', 0x70); }, 1},
      {"a whole row",
       [](CellScreen& s) {
         s.SetColor(14, 4);
         s.Locate(12, 1);
         // Eighty characters from column 1 fill row 12 exactly and leave row 13 as it was, so one
         // row is sent.
         s.Print(std::string(80, '#'));
       },
       1},
      {"the cursor only",
       [](CellScreen& s) {
         // The base left its cursor at 3,9, so this moves it without touching a cell. The frame is
         // then the bare 10 bytes.
         s.Locate(20, 33);
         s.SetCursorVisible(false);
       },
       0},
      {"all rows", [](CellScreen& s) { s.ClearAll(); }, 25},
      {"two rows apart",
       [](CellScreen& s) {
         s.Put(1, 1, 'A', 7);
         s.Put(24, 2, 'B', 7);
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CellScreen door = base;
    c.change(door);
    const std::string frame = EncodeFrame(door, &base);
    // Ten bytes come before the rows. Each row is its number in one byte and 80 cells of two
    // bytes, 161 in all: one row gives 171 bytes, two give 332, all 25 give 4035.
    EXPECT_EQ(frame.size(), 10 + c.rows * 161);
    // The client must start from the same base the frame was made against, since unchanged rows
    // are not in it.
    CellScreen client = base;
    const DecodedDoorMessage decoded = DecodeDoorMessage(frame, client);
    ASSERT_TRUE(decoded.message) << decoded.problem;
    EXPECT_EQ(decoded.message->kind, DoorMessage::Kind::kFrame);
    EXPECT_EQ(client.cells(), door.cells());
    EXPECT_EQ(client.Row(), door.Row());
    EXPECT_EQ(client.Column(), door.Column());
    EXPECT_EQ(client.CursorVisible(), door.CursorVisible());
  }
  EXPECT_EQ(EncodeFrame(base, &base), "") << "nothing changed, nothing to send";
}

TEST(ConsoleWire, TheListAnswerSaysWhatTheNodeIsDoing) {
  const ConsoleActivity sent{"transfer", 1766659320, "BOARD.ZIP 1.2 MB of 4.0 MB", 2};
  CellScreen screen;
  const DecodedDoorMessage decoded = DecodeDoorMessage(EncodeActivity(sent), screen);
  ASSERT_TRUE(decoded.message) << decoded.problem;
  EXPECT_EQ(decoded.message->kind, DoorMessage::Kind::kActivity);
  const ConsoleActivity& got = decoded.message->activity;
  EXPECT_EQ(got.screen, "transfer");
  EXPECT_EQ(got.since, 1766659320);
  EXPECT_EQ(got.detail, sent.detail);
  EXPECT_EQ(got.sysops, 2);
}

TEST(ConsoleWire, TheHelloNamesTheDoorItsNodeTheRoleAndTheCaller) {
  // Node 300 does not fit in one byte, so a node number cut to eight bits would come back as 44.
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
  // The added tail shows that the version is looked at before the rest of the layout is judged.
  // Otherwise a longer hello would be malformed instead of being named.
  const DecodedDoorMessage decoded = DecodeDoorMessage(hello + "more of a newer layout", screen);
  EXPECT_FALSE(decoded.message);
  EXPECT_EQ(decoded.other_wire_version, 9);
  EXPECT_EQ(decoded.other_door_version, "Gatepass 5.0");

  // A frame has no version text to offer, so only the wire version is reported.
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
  // Two rows of a frame: rows 1 and 2 as sent, then out of order, the same
  // twice, and a row 26.
  CellScreen changed = door;
  // Row 2 is changed before row 1, yet the frame lists them in ascending order, which the edits
  // below rely on.
  changed.Put(2, 1, 'x', 7);
  changed.Put(1, 2, 'y', 7);
  const std::string two_rows = EncodeFrame(changed, &door);
  std::string swapped = two_rows;
  // The first row's number is at byte 10 and the second's is 161 bytes on, at 171. Only the
  // numbers are exchanged; the cells stay where they were.
  swapped[10] = 2;
  swapped[10 + 161] = 1;
  std::string twice = two_rows;
  twice[10 + 161] = 1;
  std::string row_26 = two_rows;
  row_26[10 + 161] = 26;
  std::string more_rows_said = two_rows;
  // Byte 9 holds the count of rows that follow, here raised to 3 with two rows present.
  more_rows_said[9] = 3;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not this protocol", "HTTP/1.1 200 OK"},
      {"a frame cut short", frame.substr(0, frame.size() - 1)},
      {"a cursor off the screen", bad_cursor},
      {"an unknown role", bad_role},
      {"rows out of order", swapped},
      {"a row twice", twice},
      {"a row off the screen", row_26},
      {"more rows said than sent", more_rows_said},
      {"a list answer cut short", EncodeActivity({"chat", 1, "", 0}).substr(0, 12)},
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
    // A good row 1 precedes the bad row 26, and its first cell is 'k'. A blank here shows that
    // nothing is written to the screen until the whole message has been checked.
    EXPECT_EQ(client.At(1, 1).ch, ' ');
  }
}

TEST(ConsoleWire, ClientMessagesAreKeysOrTheShellsEndAndNothingElse) {
  const std::optional<ClientMessage> key = DecodeClientMessage(EncodeKey("a"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->kind, ClientMessage::Kind::kKey);
  EXPECT_EQ(key->key, "a");
  // A special key is a NUL followed by a code. The length is given because the string would
  // otherwise end at the NUL.
  const std::optional<ClientMessage> up = DecodeClientMessage(EncodeKey(std::string("\0\x48", 2)));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->key, std::string("\0\x48", 2));
  // A negative status must keep its sign on the way through.
  const std::optional<ClientMessage> done = DecodeClientMessage(EncodeShellDone(-1));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind, ClientMessage::Kind::kShellDone);
  EXPECT_EQ(done->status, -1);
  const std::optional<ClientMessage> hello = DecodeClientMessage(EncodeClientHello());
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->kind, ClientMessage::Kind::kHello);
  const std::optional<ClientMessage> list = DecodeClientMessage(EncodeListRequest());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->kind, ClientMessage::Kind::kListRequest);

  // These six bytes end with the kind, so whatever is appended to them is read as the key itself.
  const std::string header = EncodeKey("a").substr(0, 6);
  const struct {
    const char* what;
    std::string bytes;
  } garbage[] = {
      {"no magic", "hello"},
      {"another version", WithVersion(EncodeKey("a"), 7)},
      {"a hello with more", EncodeClientHello() + "x"},
      {"a list request with more", EncodeListRequest() + "x"},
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
