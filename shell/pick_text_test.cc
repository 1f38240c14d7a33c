#include "shell/pick_text.h"

#include <gtest/gtest.h>

#include <regex>

namespace vud {
namespace {

// The text without its attributes; fails when anything but an attribute
// sequence holds an escape.
std::string Plain(const std::string& shown) {
  std::string plain = std::regex_replace(shown, std::regex("\x1b\\[[0-9;]*m"), "");
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << shown;
  return plain;
}

ShownText Show(const std::string& text, int columns,
               const std::vector<bool>& marks = {}) {
  return ShowText(text.data(), text.size(), marks, columns, RowStyle::kPlain);
}

TEST(PickTextTest, NothingThatCouldDriveTheTerminalIsShownAsItIs) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"/a/\x1b]0;title\x07", "/a/\\x1b]0;title\\x07"},
      {"/a/\x1b[31mred", "/a/\\x1b[31mred"},
      {"/\xc2\x9b" "31m", "/\\xc2\\x9b31m"},       // C1 CSI in UTF-8
      {"/\x9b" "2J\x7f", "/\\x9b2J\\x7f"},         // a lone byte, DEL
      {"/\xe2\x80\xae" "evil", "/\\u202e" "evil"},       // right-to-left override
      {"/\xed\xa0\x80/\xc0\xaf", "/\\xed\\xa0\\x80/\\xc0\\xaf"},  // surrogate, overlong
      {"/caf\xc3\xa9/\xe6\x97\xa5", "/caf\xc3\xa9/\xe6\x97\xa5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(Show(c.text, 200).bytes), c.shown);
}

TEST(PickTextTest, WideAndCombiningCharactersTakeTheirColumns) {
  EXPECT_EQ(ColumnsOf('a'), 1);
  EXPECT_EQ(ColumnsOf(0x65E5), 2);   // 日
  EXPECT_EQ(ColumnsOf(0xFF21), 2);   // fullwidth A
  EXPECT_EQ(ColumnsOf(0x1F600), 2);  // an emoji
  EXPECT_EQ(ColumnsOf(0x0301), 0);   // combining acute
  EXPECT_EQ(ColumnsOf(0x200B), 0);   // zero-width space
  EXPECT_EQ(ColumnsOf(0xE9), 1);
  EXPECT_EQ(Show("/\xe6\x97\xa5\xe6\x9c\xac", 200).columns, 5);
  EXPECT_EQ(Show("/e\xcc\x81", 200).columns, 2);
  EXPECT_EQ(Show("/\x1b", 200).columns, 5);
}

TEST(PickTextTest, ALongPathLosesItsMiddleAndKeepsItsEnd) {
  const std::string path = "/home/ann/projects/very/deep/tree/of/work/src/vud";
  ShownText shown = Show(path, 30);
  EXPECT_EQ(shown.columns, 30);
  const std::string plain = Plain(shown.bytes);
  EXPECT_EQ(plain.substr(0, 9), "/home/ann");
  EXPECT_NE(plain.find("\xe2\x80\xa6"), std::string::npos);
  EXPECT_EQ(plain.substr(plain.size() - 8), "/src/vud");
  // Wide characters are never split, nor a letter from its accent.
  const std::string wide = "/\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5/e\xcc\x81"
                           "e\xcc\x81" "e\xcc\x81";
  for (int columns = 1; columns < 14; ++columns) {
    ShownText cut = Show(wide, columns);
    EXPECT_LE(cut.columns, columns);
    EXPECT_EQ(Plain(cut.bytes).find("\xe2\x80\xa6\xcc\x81"), std::string::npos);
  }
  EXPECT_EQ(Show(path, 0).bytes, "");
}

TEST(PickTextTest, MarkedBytesAreHighlightedAndTheRowEndsPlain) {
  std::vector<bool> marks = {false, true, true, false};
  std::string shown = ShowText("/src", 4, marks, 80, RowStyle::kSelected).bytes;
  EXPECT_EQ(shown, "\x1b[0;7m/\x1b[0;7;1;33msr\x1b[0;7mc\x1b[0m");
}

}  // namespace
}  // namespace vud
