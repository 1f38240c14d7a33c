#include "shell/pick_match.h"

#include <gtest/gtest.h>

#include <random>

#include "shell/pick_score.h"

namespace vud {
namespace {

// Whether the row of the line matches, as the scorer finds it in the whole
// text of the row.
bool RowMatches(const std::string& query, const std::string& head,
                const std::string& line) {
  const std::string text = head + line.substr(ShownFrom(head, line.data(), line.size()));
  Scorer scorer;
  return scorer.Score(ParseQuery(query), text.data(), text.size()) != kNoMatch;
}

TEST(PickMatchTest, ALineMatchesAsTheWholeRowDoes) {
  struct Case {
    const char* query;
    const char* head;
    const char* line;
    bool holds;
  } cases[] = {
      {"ann", "\\home\\ann", "\\src", true},      // in the head alone
      {"anns", "\\home\\ann", "\\src", true},     // from the head on
      {"ann/s", "\\home\\ann", "\\src", true},
      {"'ann\\sr", "\\home\\ann", "\\src", true},  // a run across the two
      {"'nn\\s", "\\home\\ann", "\\sx", true},
      {"'ann\\x", "\\home\\ann", "\\src", false},
      {"'src", "\\home\\ann", "\\a\\src", true},
      {"^\\home\\a", "\\home\\ann", "\\x", true},
      {"^\\home\\ann\\s", "\\home\\ann", "\\src", true},
      {"^\\home\\ann\\x", "\\home\\ann", "\\src", false},
      {"^\\src", "\\home\\ann", "\\src", false},
      {"^\\src", "", "\\src", true},
      {"ann$", "\\home\\ann", "\\", true},         // the root's row
      {"ann$", "\\home\\ann", "\\ann", true},
      {"nn\\ann$", "\\home\\ann", "\\ann", true},
      {"'n\\a$", "\\home\\ann", "\\a", true},
      {"'m\\a$", "\\home\\ann", "\\a", false},
      {"^\\home\\ann$", "\\home\\ann", "\\", true},
      {"^\\home\\ann$", "\\home\\ann", "\\x", false},
      {"^\\$", "", "\\", true},
      {"zz", "\\home\\ann", "\\src", false},
      {"", "\\home\\ann", "\\src", true},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    const LineTest test(ParseQuery(c.query), c.head);
    EXPECT_EQ(test.Holds(line.data(), line.size()), c.holds)
        << c.query << " " << c.head << " " << c.line;
    EXPECT_EQ(RowMatches(c.query, c.head, line), c.holds) << c.query;
  }
  EXPECT_TRUE(LineTest(ParseQuery("ann"), "\\home\\ann").always());
  EXPECT_TRUE(LineTest(ParseQuery("^\\x"), "\\home\\ann").never());
  EXPECT_TRUE(LineTest(ParseQuery("^\\home\\ann\\x$ src"), "\\home\\ann").needle().size() > 0);
}

// Over made-up heads, lines and queries: the test of a line agrees with
// the scorer's test of the whole row, and every line that holds holds the
// needle.
TEST(PickMatchTest, TheTestOfALineAgreesWithTheWholeRow) {
  std::mt19937 random(5);
  const char alphabet[] = "ab\\\\x";
  auto text = [&](int most) {
    std::string made;
    for (int n = static_cast<int>(random() % (most + 1)); n > 0; --n)
      made += alphabet[random() % (sizeof alphabet - 1)];
    return made;
  };
  const char* marks[] = {"", "'", "^", ""};
  for (int round = 0; round < 20000; ++round) {
    const std::string head = random() % 4 == 0 ? "" : "\\" + text(5);
    const std::string line = "\\" + text(6);
    std::string query;
    for (int words = 1 + static_cast<int>(random() % 2); words > 0; --words)
      query += std::string(marks[random() % 4]) + "a" + text(3) +
               (random() % 4 == 0 ? "$ " : " ");
    const LineTest test(ParseQuery(query), head);
    const bool holds = test.Holds(line.data(), line.size());
    ASSERT_EQ(holds, RowMatches(query, head, line))
        << "[" << query << "] [" << head << "] [" << line << "]";
    if (holds) {
      EXPECT_NE(line.find(test.needle()), std::string::npos) << query;
      EXPECT_FALSE(test.never());
    }
  }
}

}  // namespace
}  // namespace vud
