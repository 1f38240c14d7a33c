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
  return ShowText(text.data(), text.size(), marks, columns, RowLook());
}

// Marks under the bytes of `text` that `marked` shows as "^".
std::vector<bool> MarksOf(const std::string& marked) {
  std::vector<bool> marks;
  for (char c : marked) marks.push_back(c == '^');
  return marks;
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

TEST(PickTextTest, ACutRowKeepsItsMatchesAndItsEnd) {
  const std::string path = "/home/ann/projects/very/deep/tree/of/work/src/vud";
  struct Case {
    const char* marks;
    int columns;
    const char* shown;
  } cases[] = {
      // No match: the start and the end.
      {"", 30, "/home/\xe2\x80\xa6" "ep/tree/of/work/src/vud"},
      // The match, and what comes before it as far as it goes.
      {"                        ^^^^", 30, "\xe2\x80\xa6" "ery/deep/tree/of/work/src/vud"},
      {"                        ^^^^", 20, "\xe2\x80\xa6" "deep\xe2\x80\xa6" "f/work/src/vud"},
      {"          ^^^^^^^^", 14, "\xe2\x80\xa6projects\xe2\x80\xa6/vud"},
      // Matches far apart: the text between them goes first.
      {" ^   ^                     ^                  ^", 16, "/h\xe2\x80\xa6/\xe2\x80\xa6p\xe2\x80\xa6k/src/vud"},
      {"", 1, "\xe2\x80\xa6"},
  };
  for (const Case& c : cases) {
    ShownText shown = Show(path, c.columns, MarksOf(c.marks));
    EXPECT_EQ(Plain(shown.bytes), c.shown) << c.marks << " in " << c.columns;
    EXPECT_LE(shown.columns, c.columns);
  }
  // Wide characters are never split, nor a letter from its accent.
  const std::string wide = "/\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5/e\xcc\x81"
                           "e\xcc\x81" "e\xcc\x81";
  for (int columns = 1; columns < 14; ++columns) {
    ShownText cut = Show(wide, columns, MarksOf("   ^"));
    EXPECT_LE(cut.columns, columns);
    EXPECT_EQ(Plain(cut.bytes).find("\xe2\x80\xa6\xcc\x81"), std::string::npos);
  }
  EXPECT_EQ(Show(path, 0).bytes, "");
}

TEST(PickTextTest, MarkedBytesAreHighlightedTheHeadDimAndTheRowEndsPlain) {
  const std::vector<bool> marks = {false, false, false, true, true, false};
  RowLook look;
  look.selected = true;
  look.dimmed = 2;
  EXPECT_EQ(ShowText("/c/src", 6, marks, 80, look).bytes,
            "\x1b[0;7;2m/c\x1b[0;7m/\x1b[0;7;1;33msr\x1b[0;7mc\x1b[0m");
  // Without colour, never by colour alone.
  look = RowLook();
  look.colour = false;
  EXPECT_EQ(ShowText("/c/src", 6, marks, 80, look).bytes,
            "\x1b[0m/c/\x1b[0;1;4msr\x1b[0mc\x1b[0m");
}

TEST(PickTextTest, TheQueryKeepsItsCursorInView) {
  struct Case {
    const char* query;  // "|" the cursor
    int columns;
    const char* shown;
    int cursor_column;
  } cases[] = {
      {"src|", 20, "src", 3},
      {"s|rc", 20, "src", 1},
      {"\xe6\x97\xa5|x", 20, "\xe6\x97\xa5x", 2},
      {"abcdefghij|", 6, "\xe2\x80\xa6ghij", 5},
      {"ab|cdefghij", 6, "abcd\xe2\x80\xa6", 2},
      {"abcd|efghij", 6, "abcd\xe2\x80\xa6", 4},
      {"abcdefgh|ijklmnop", 6, "\xe2\x80\xa6" "fgh\xe2\x80\xa6", 4},
  };
  for (const Case& c : cases) {
    std::string query = c.query;
    const size_t cursor = query.find('|');
    query.erase(cursor, 1);
    int column = -1;
    ShownText shown = ShowQuery(query, cursor, c.columns, &column);
    EXPECT_EQ(Plain(shown.bytes), c.shown) << c.query;
    EXPECT_EQ(column, c.cursor_column) << c.query;
    EXPECT_LT(shown.columns, c.columns);
  }
}

}  // namespace
}  // namespace vud
