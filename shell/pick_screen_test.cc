#include "shell/pick_screen.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

TEST(PickScreenTest, KeysEditTheQuery) {
  struct Case {
    std::string before;
    Key key;
    std::string after;
  } cases[] = {
      {"sr", {KeyKind::kText, "c"}, "src"},
      {"caf\xc3\xa9", {KeyKind::kBackspace, ""}, "caf"},
      {"", {KeyKind::kBackspace, ""}, ""},
      {"src lib  ", {KeyKind::kDeleteWord, ""}, "src "},
      {"src", {KeyKind::kDeleteWord, ""}, ""},
      {"src lib", {KeyKind::kClearQuery, ""}, ""},
  };
  for (const Case& c : cases) {
    std::string query = c.before;
    EXPECT_TRUE(EditQuery(c.key, &query));
    EXPECT_EQ(query, c.after) << c.before;
  }
  std::string query = "x";
  EXPECT_FALSE(EditQuery({KeyKind::kUp, ""}, &query));
}

TEST(PickScreenTest, TheSelectionMovesAndStaysInView) {
  struct Case {
    size_t selected, first;
    KeyKind key;
    size_t count, now_selected, now_first;
  } cases[] = {
      {0, 0, KeyKind::kUp, 50, 0, 0},
      {4, 0, KeyKind::kDown, 50, 5, 1},
      {0, 0, KeyKind::kPageDown, 50, 5, 1},
      {20, 16, KeyKind::kPageUp, 50, 15, 15},
      {3, 0, KeyKind::kEnd, 50, 49, 45},
      {49, 45, KeyKind::kHome, 50, 0, 0},
      {2, 0, KeyKind::kDown, 3, 2, 0},
      {0, 0, KeyKind::kDown, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PickScreen screen;
    screen.rows = 5;
    screen.selected = c.selected;
    screen.first = c.first;
    EXPECT_TRUE(MoveSelection(c.key, c.count, &screen));
    EXPECT_EQ(screen.selected, c.now_selected) << c.selected;
    EXPECT_EQ(screen.first, c.now_first) << c.selected;
  }
  PickScreen shrunk;
  shrunk.rows = 5;
  shrunk.selected = 40;
  shrunk.first = 38;
  KeepInView(7, &shrunk);
  EXPECT_EQ(shrunk.selected, 6u);
  EXPECT_EQ(shrunk.first, 2u);
}

TEST(PickScreenTest, FramesAreDrawnBelowThePromptAndErasedWhole) {
  EXPECT_EQ(RowsFor(40), kMostRows);
  EXPECT_EQ(RowsFor(5), 4);
  EXPECT_EQ(RowsFor(1), 0);
  EXPECT_EQ(MakeRoom(3), "\r\n\n\n\x1b[3A");
  Frame frame;
  frame.prompt = "> ab";
  frame.cursor_column = 4;
  frame.rows = {"  /x", "  /y"};
  EXPECT_EQ(DrawFrame(frame),
            "\x1b[?25l\r> ab\x1b[K\r\n  /x\x1b[K\r\n  /y\x1b[K\x1b[J\x1b[2A\r"
            "\x1b[4C\x1b[?25h");
  EXPECT_EQ(EraseFrame(), "\r\x1b[0m\x1b[J\x1b[?25h");
}

}  // namespace
}  // namespace vud
