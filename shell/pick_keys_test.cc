#include "shell/pick_keys.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

std::string Names(const std::vector<Key>& keys) {
  static const char* const kNames[] = {"text", "enter", "cancel", "backspace",
                                       "clear", "word", "up", "down", "pgup",
                                       "pgdn", "home", "end"};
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
      {"\r", "enter"},
      {"\n", "enter"},
      {"\x03", "cancel"},
      {"\x07", "cancel"},
      {"\x1b" "x", "cancel text:x"},
      {"\x7f\x08", "backspace backspace"},
      {"\x15\x17", "clear word"},
      {"\x10\x0e\x0b", "up down up"},
      {"\x1b[A\x1b[B\x1bOA\x1bOB", "up down up down"},
      {"\x1b[5~\x1b[6~", "pgup pgdn"},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1b[7~\x1b[8~", "home end home end home home end"},
      {"\x1b[1;5C\x1b[200~x", "text:x"},  // unknown sequences are passed over
      {"\x01\x1a\t", ""},
      {"caf\xc3\xa9", "text:caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(Names(reader.Feed("6~a\xc3")), "pgdn text:a");
  EXPECT_EQ(Names(reader.Feed("\xa9")), "text:\xc3\xa9");
  EXPECT_EQ(Names(reader.Feed("\x1b")), "");
  EXPECT_EQ(Names(reader.Flush()), "cancel");
  EXPECT_FALSE(reader.waiting());
}

}  // namespace
}  // namespace vud
