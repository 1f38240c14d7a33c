/*
 * Checks the picker's key handling and its drawing without a terminal. The tables give the state
 * before a key and the state expected after it, and the drawing tests compare whole strings of
 * bytes, so even a change in the order of the sequences shows.
 */
#include "shell/pick_screen.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

TEST(PickScreenTest, KeysEditTheQueryAtTheCursor) {
  // The cursor is shown as "|".
  struct Case {
    std::string before;
    Key key;
    std::string after;
    QueryEdit edit;
  } cases[] = {
      {"sr|", {KeyKind::kText, "c"}, "src|", QueryEdit::kChanged},
      {"s|c", {KeyKind::kText, "r"}, "sr|c", QueryEdit::kChanged},
      {"caf\xc3\xa9|", {KeyKind::kBackspace, ""}, "caf|", QueryEdit::kChanged},
      {"|src", {KeyKind::kBackspace, ""}, "|src", QueryEdit::kMoved},
      {"s|rc", {KeyKind::kDelete, ""}, "s|c", QueryEdit::kChanged},
      {"s|\xc3\xa9x", {KeyKind::kDeleteOrLeave, ""}, "s|x", QueryEdit::kChanged},
      {"src lib  |", {KeyKind::kDeleteWord, ""}, "src |", QueryEdit::kChanged},
      {"src li|b", {KeyKind::kDeleteWord, ""}, "src |b", QueryEdit::kChanged},
      {"src|", {KeyKind::kDeleteWord, ""}, "|", QueryEdit::kChanged},
      {"src l|ib", {KeyKind::kClearToStart, ""}, "|ib", QueryEdit::kChanged},
      {"src|", {KeyKind::kStart, ""}, "|src", QueryEdit::kMoved},
      {"s|rc", {KeyKind::kEnd, ""}, "src|", QueryEdit::kMoved},
      {"caf\xc3\xa9|", {KeyKind::kLeft, ""}, "caf|\xc3\xa9", QueryEdit::kMoved},
      {"caf|\xc3\xa9", {KeyKind::kRight, ""}, "caf\xc3\xa9|", QueryEdit::kMoved},
      {"src|", {KeyKind::kRight, ""}, "src|", QueryEdit::kMoved},
      {"src|", {KeyKind::kUp, ""}, "src|", QueryEdit::kNone},
  };
  for (const Case& c : cases) {
    std::string query = c.before;
    // The mark gives the cursor and is taken out before the key is applied. It goes back in where
    // the cursor ends up, so comparing one string checks both the text and the cursor. Each
    // `before` needs its "|", as erase would throw without one.
    size_t cursor = query.find('|');
    query.erase(cursor, 1);
    EXPECT_EQ(EditQuery(c.key, &query, &cursor), c.edit) << c.before;
    query.insert(cursor, "|");
    EXPECT_EQ(query, c.after) << c.before;
  }
}

// With 5 rows, moving down from 4 to 5 leaves the window 0 to 4, so `first` becomes 1. A page down
// from 48 reaches 53 and is cut to 49, the last of 50, which the window from 45 already shows.
// With no choices, both numbers stay 0.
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
      {48, 45, KeyKind::kPageDown, 50, 49, 45},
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
  PickScreen screen;
  // kStart moves the cursor in the query, so it is not a key of the selection.
  EXPECT_FALSE(MoveSelection(KeyKind::kStart, 50, &screen));
  PickScreen shrunk;
  shrunk.rows = 5;
  shrunk.selected = 40;
  shrunk.first = 38;
  // The list has shrunk under the selection: 40 is cut to 6, `first` follows it down from 38 to 6,
  // and then drops to 7 - 5 = 2 so that all five rows are filled.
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
  // The width of "> ab", which puts the cursor just after the "b".
  frame.cursor_column = 4;
  frame.rows = {"  /x", "  /y"};
  // Two rows mean two lines back up. The carriage return before the move right matters, since the
  // 4 columns are counted from the line's start.
  EXPECT_EQ(DrawFrame(frame),
            "\x1b[?25l\r> ab\x1b[K\r\n  /x\x1b[K\r\n  /y\x1b[K\x1b[J\x1b[2A\r"
            "\x1b[4C\x1b[?25h");
  EXPECT_EQ(EraseFrame(), "\r\x1b[0m\x1b[J\x1b[?25h");
}

}  // namespace
}  // namespace vud
