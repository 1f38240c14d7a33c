/*
 * Checks folding, matching, marking and the choice of the rarest word on short literal texts.
 */
#include "shell/pick_words.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

TEST(PickWordsTest, WordsAreFoldedWithSlashAsTheSeparator) {
  EXPECT_EQ(IndexWord("Beta/SRC"), "beta\\src");
  EXPECT_EQ(IndexWord("Caf\xc3\x89"), "caf\xc3\x89");  // only A to Z fold
}

TEST(PickWordsTest, EveryWordMustOccurAndTheFirstOccurrencesAreMarked) {
  WordSet words({"src", "\\b", ""});
  ASSERT_EQ(words.words().size(), 2u);
  const std::string line = "\\a\\src\\b\\src";
  EXPECT_TRUE(words.HeldBy(line.data(), line.size()));
  EXPECT_FALSE(words.HeldBy("\\src\\a", 6));
  std::vector<bool> marks;
  words.Mark(line.data(), line.size(), &marks);
  std::string shown;
  for (size_t i = 0; i < line.size(); ++i) shown += marks[i] ? '^' : ' ';
  // "src" at 3 to 5 and "\b" at 6 to 7 run together; the second "src", at 9, stays unmarked.
  EXPECT_EQ(shown, "   ^^^^^    ");
  EXPECT_EQ(WordSet({"e", "qz"}).Rarest(), "qz");
  EXPECT_EQ(WordSet({}).Rarest(), "");
  // With no words there is none to miss, so the text passes.
  EXPECT_TRUE(WordSet({}).HeldBy("x", 1));
}

}  // namespace
}  // namespace vud
