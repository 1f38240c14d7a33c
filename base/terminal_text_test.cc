#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

TEST(TerminalTextTest, EscapesWhatCouldDriveTheTerminalAndCutsWholeUnits) {
  struct {
    std::string text;
    int columns;
    std::string shown;
    int shown_columns;
  } cases[] = {
      {"a\x1b[31mred\n", -1, "a\\x1b[31mred\\x0a", 16},
      {"caf\xc3\xa9 \xe6\x97\xa5", -1, "caf\xc3\xa9 \xe6\x97\xa5", 7},
      {"\xe2\x80\xae" "x\xff", -1, "\\u202ex\\xff", 11},
      {"ab\x1b" "c", 5, "ab", 2},             // no half of an escape
      {"a\xe6\x97\xa5\xe6\x97\xa5", 4, "a\xe6\x97\xa5", 3},  // no half of a wide one
      {"e\xcc\x81" "f", 1, "e\xcc\x81", 1},   // the accent stays with its letter
      {"abc", 0, "", 0},
  };
  for (const auto& c : cases) {
    int columns = -1;
    EXPECT_EQ(ForTerminal(c.text.data(), c.text.size(), c.columns, &columns),
              c.shown)
        << c.text;
    EXPECT_EQ(columns, c.shown_columns) << c.text;
  }
}

}  // namespace
}  // namespace vud
