/*
 * Checks the decoding of terminal bytes into keys by feeding a KeyReader and comparing the keys,
 * written out as one line of words, with the line expected. One test gives each row of a table
 * whole to a new reader; the other carries one reader through input cut at awkward places, where
 * each step relies on the bytes held from the step before.
 */
#include "shell/pick_keys.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

std::string Names(const std::vector<Key>& keys) {
  // Indexed by the value of KeyKind, so the order must follow the enum: kPageUp is 10 and gives
  // "pgup".
  static const char* const kNames[] = {
      "text", "choose", "leave", "delete-or-leave", "backspace", "delete",
      "clear", "word", "up", "down", "pgup", "pgdn", "start", "end",
      "left", "right"};
  std::string names;
  for (const Key& key : keys) {
    if (!names.empty()) names += ' ';
    names += kNames[static_cast<int>(key.kind)];
    if (key.kind == KeyKind::kText) names += ":" + key.text;
  }
  return names;
}

TEST(PickKeysTest, BytesBecomeKeys) {
  struct Case {
    std::string bytes, keys;
  } cases[] = {
      {"ab/c", "text:ab/c"},
      {"\r", "choose"},                                   // Enter, Ctrl-M
      {"\x1b" "x\x03\x07", "leave text:x leave leave"},   // Esc, Ctrl-C, Ctrl-G
      {"\x04", "delete-or-leave"},                        // Ctrl-D
      {"\x7f\x08\x1b[3~", "backspace backspace delete"},
      {"\x15\x17", "clear word"},                         // Ctrl-U, Ctrl-W
      {"\x1b[A\x1bOA\x10\x0b\x1b[Z", "up up up up up"},   // Ctrl-P, Ctrl-K, Shift-Tab
      {"\x1b[B\x1bOB\x0e\n\t", "down down down down down"},  // Ctrl-N, Ctrl-J, Tab
      {"\x1b[5~\x1b[6~", "pgup pgdn"},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~\x01", "start start start start start"},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~\x05", "end end end end end"},  // Ctrl-E
      {"\x1b[D\x1bOD\x02\x1b[C\x1bOC\x06", "left left left right right right"},
      {"\x1b[1;5C\x1b[200~x", "text:x"},  // unknown sequences are passed over
      {"\x1a\x1c\x0c", ""},
      {"caf\xc3\xa9", "text:caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    // A new reader for each row, so that bytes held from one cannot change the next.
    KeyReader reader;
    EXPECT_EQ(Names(reader.Feed(c.bytes)), c.keys) << c.keys;
    EXPECT_FALSE(reader.waiting()) << c.keys;
  }
}

TEST(PickKeysTest, ASequenceMayComeInPiecesAndALoneEscapeIsEsc) {
  KeyReader reader;
  EXPECT_EQ(Names(reader.Feed("\x1b")), "");
  EXPECT_TRUE(reader.waiting());
  EXPECT_EQ(Names(reader.Feed("[")), "");
  // "6~" ends the held "\x1b[", while "\xc3" begins a character of two bytes and waits for "\xa9".
  EXPECT_EQ(Names(reader.Feed("6~a\xc3")), "pgdn text:a");
  EXPECT_EQ(Names(reader.Feed("\xa9")), "text:\xc3\xa9");
  EXPECT_EQ(Names(reader.Feed("\x1b")), "");
  EXPECT_EQ(Names(reader.Flush()), "leave");
  EXPECT_FALSE(reader.waiting());
}

}  // namespace
}  // namespace vud
