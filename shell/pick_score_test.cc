/*
 * Checks the picker's ranking with tables of known results and with random texts. The tables go
 * through ScoreOf, which parses the query and puts the text in the index's form before scoring.
 * The random tests compare the scorer with a slow search over the placements of a word's letters,
 * and compare the bound and the floor with the plain score. That search takes its weights from
 * ScoreWeights but spells out the rule itself in PlacementScore, so a new kind of bonus or cost
 * has to be added there too.
 */
#include "shell/pick_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/fold.h"

namespace vud {
namespace {

using W = ScoreWeights;

// The text as rows are matched, in the index's form: "/" is "\\".
std::string IndexForm(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A new Scorer for each call means that no working memory passes from one text to the next; the
// random tests below share one scorer on purpose.
int32_t ScoreOf(const std::string& query, const std::string& text) {
  Scorer scorer;
  const std::string matched = IndexForm(text);
  return scorer.Score(ParseQuery(query), matched.data(), matched.size());
}

// The texts in the order that their scores rank them, ties as given.
std::vector<std::string> Ranked(const std::string& query,
                                std::vector<std::string> texts) {
  std::stable_sort(texts.begin(), texts.end(),
                   [&](const std::string& a, const std::string& b) {
                     // A row that does not match gives kNoMatch, the lowest int32_t, and so sorts
                     // after the rows that do.
                     return ScoreOf(query, a) > ScoreOf(query, b);
                   });
  return texts;
}

// For "b" the rows score 885, 775, 680, 575 and -20: "/x/b" earns 900 for the separator less 5 for
// each of the 3 bytes before it, and "/x/ab" earns no bonus and pays for 4 bytes. A match can thus
// score below zero, so a negative score must not be read as no match.
TEST(PickScoreTest, RowsRankByHowTheLettersFall) {
  struct Case {
    const char* query;
    std::vector<std::string> best_first;
  } cases[] = {
      // Letters that follow each other, then the start of a name.
      {"lib", {"/x/lib", "/x/alpha/lib-old", "/x/l-i-b", "/x/alpha/lxixb"}},
      {"alib", {"/x/alpha/lib", "/x/a/l/i/b", "/x/calibre"}},
      // The start of a name: after a separator, a word break, a case
      // change, a dot, in that order; then inside a word.
      {"b", {"/x/b", "/x/a-b", "/x/aB", "/x/a.b", "/x/ab"}},
      {"b", {"/x/a_b", "/x/aB"}},
      {"b", {"/x/a b", "/x/aB"}},
      // Of two rows alike, the shorter.
      {"src", {"/x/src", "/x/src/deep", "/x/src/deep/deeper"}},
      {"src", {"/src/x", "/aa/src/x"}},
      // A run of bytes: where it begins counts; fewer bytes around it too.
      {"'src", {"/x/src", "/x/asrc", "/x/asrcdeep"}},
      {"src$", {"/x/src", "/x/a/src"}},
      // Two words: the sum of their scores.
      {"al li", {"/x/alpha/lib", "/x/alpha/old/lib", "/x/alpha/xlxi"}},
  };
  for (const Case& c : cases) {
    // The rows go in worst first. As the sort is stable, two rows with equal scores would stay in
    // that wrong order and fail the test, so a pass means that the scores differ strictly.
    std::vector<std::string> reversed(c.best_first.rbegin(), c.best_first.rend());
    EXPECT_EQ(Ranked(c.query, reversed), c.best_first) << c.query;
  }
}

TEST(PickScoreTest, OnlyMatchingRowsScoreAndLettersIgnoreCase) {
  struct Case {
    const char* query;
    const char* text;
    bool matches;
  } cases[] = {
      {"alib", "/x/Alpha/LIB", true},
      {"ALIB", "/x/alpha/lib", true},
      {"alib", "/x/lib/alpha", false},
      {"'alib", "/x/alpha/lib", false},
      {"'lib", "/x/alpha/LIB", true},
      {"^/x", "/x/alpha", true},
      {"^alpha", "/x/alpha", false},
      {"alpha$", "/x/alpha", true},
      {"alpha$", "/x/alpha/", false},
      {"^/x/a$", "/x/a", true},
      {"^/x/a$", "/x/ab", false},
      {"al zz", "/x/alpha", false},
      {"caf\xc3\xa9", "/x/CAF\xc3\xa9", true},
      {"caf\xc3\xa9", "/x/CAF\xc3\x89", false},  // only A to Z fold
      {"", "/x", true},
      {"aaaaaa", "/x/aaaaa", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScoreOf(c.query, c.text) != kNoMatch, c.matches) << c.query << " " << c.text;
  // The loop above shows just that the empty query matches; its score, a sum over no words, has to
  // be exactly 0.
  EXPECT_EQ(ScoreOf("", "/x"), 0);
}

// What one placement of the letters scores, by the rule the header gives.
int32_t PlacementScore(const std::string& text, const std::vector<size_t>& at) {
  auto bonus = [&](size_t j) -> int32_t {
    // The first byte has nothing before it and counts as the start of a name, as if a separator
    // stood there.
    const char before = j == 0 ? '\\' : text[j - 1];
    if (before == '\\' || before == '/') return W::kAfterSeparator;
    if (before == '-' || before == '_' || before == ' ') return W::kAfterWordBreak;
    if (before == '.') return W::kAfterDot;
    if (before >= 'a' && before <= 'z' && text[j] >= 'A' && text[j] <= 'Z')
      return W::kAfterCaseChange;
    return 0;
  };
  int32_t score = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    const bool follows = i > 0 && at[i] == at[i - 1] + 1;
    // A letter right after the one before earns kFollowing in place of its own bonus, not on top
    // of it. "ab" in "a-b" gives 900 + 800 - 10 = 1690; in "x-ab" it gives 800 + 1000 - 10 = 1790.
    score += follows ? W::kFollowing : bonus(at[i]);
    if (i > 0) score -= W::kGapInside * static_cast<int32_t>(at[i] - at[i - 1] - 1);
  }
  // The first and last positions are read here, so `at` must hold at least one; the random test
  // makes words of one letter or more.
  score -= W::kGapOutside * static_cast<int32_t>(at[0]);
  score -= W::kGapOutside * static_cast<int32_t>(text.size() - 1 - at.back());
  return score;
}

// Every placement of the word's letters in the text, the best score.
int32_t BestByTrying(const std::string& word, const std::string& text,
                     std::vector<size_t>* at, size_t from = 0) {
  // `at` holds the positions chosen so far, and its size tells which letter is placed next.
  // Starting the next letter at j + 1 keeps the positions rising, and the pop undoes a choice
  // before the next is tried. When some letter finds no place, no full placement is reached and
  // kNoMatch comes back. The text is folded but the word is not, so the word must come in lower
  // case.
  if (at->size() == word.size()) return PlacementScore(text, *at);
  int32_t best = kNoMatch;
  for (size_t j = from; j < text.size(); ++j) {
    if (FoldByte(text[j]) != word[at->size()]) continue;
    at->push_back(j);
    best = std::max(best, BestByTrying(word, text, at, j + 1));
    at->pop_back();
  }
  return best;
}

TEST(PickScoreTest, TheBestPlacementIsFoundAndMarked) {
  // A fixed seed gives the same texts on each run, so that a failure can be repeated. Texts of at
  // most 14 bytes and words of at most 4 letters keep the full search short: no more than 1001
  // complete placements.
  std::mt19937 random(11);
  const char alphabet[] = "aabAB/-._ x";
  // One scorer serves all the rounds, so anything wrongly left over from a longer text or another
  // word would show as a wrong score.
  Scorer scorer;
  for (int round = 0; round < 3000; ++round) {
    std::string text, word;
    for (int n = 1 + static_cast<int>(random() % 14); n > 0; --n)
      text += alphabet[random() % (sizeof alphabet - 1)];
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
      word += "ab/"[random() % 3];
    QueryWord letters{word, false, false, false};
    std::vector<size_t> tried;
    const int32_t expected = BestByTrying(word, text, &tried);
    std::vector<size_t> positions;
    const int32_t score = scorer.ScoreWord(letters, text.data(), text.size(), &positions);
    ASSERT_EQ(score, expected) << word << " in " << text;
    // Asking without positions must not change the score.
    EXPECT_EQ(scorer.ScoreWord(letters, text.data(), text.size()), score);
    if (score == kNoMatch) continue;
    // The marks are a placement that scores the best.
    ASSERT_EQ(positions.size(), word.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      EXPECT_EQ(FoldByte(text[positions[i]]), word[i]);
      if (i > 0) {
        EXPECT_LT(positions[i - 1], positions[i]);
      }
    }
    // Several placements may share the best score, so the positions are scored again rather than
    // compared with one expected list.
    EXPECT_EQ(PlacementScore(text, positions), score) << word << " in " << text;
  }
}

TEST(PickScoreTest, BoundsAreNeverBelowTheScoreAndAFloorOnlyPassesOver) {
  std::mt19937 random(3);
  const char alphabet[] = "abcAB/\\-. ";
  Scorer scorer;
  for (int round = 0; round < 3000; ++round) {
    // Head and tail each begin with a separator, as a directory and the line after it would;
    // joined, they are the text that is scored.
    std::string head = "\\", tail = "\\", typed;
    for (int n = static_cast<int>(random() % 6); n > 0; --n) head += alphabet[random() % 10];
    for (int n = static_cast<int>(random() % 10); n > 0; --n) tail += alphabet[random() % 10];
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
      typed += std::string(random() % 3 == 0 ? "'" : "") + "abc"[random() % 3] +
               "abc"[random() % 3] + " ";
    const Query query = ParseQuery(typed);
    const std::string text = head + tail;
    const int32_t score = scorer.Score(query, text.data(), text.size());
    // A row without a match has no score to bound, and kNoMatch - 300 below would overflow.
    if (score == kNoMatch) continue;
    const QueryBound bound(query);
    EXPECT_GE(bound.Most(bound.OfHead(head), tail.data(), tail.size(), text.size()), score)
        << typed << " in " << text;
    // A floor at or below the score must leave it exact. Above the score, giving up is allowed but
    // not required, so both answers pass.
    for (int32_t floor : {score - 300, score, score + 1, score + 2000}) {
      const int32_t floored = scorer.Score(query, text.data(), text.size(), floor);
      if (floor <= score) EXPECT_EQ(floored, score) << typed << " in " << text;
      else EXPECT_TRUE(floored == score || floored == kNoMatch);
    }
  }
}

// For "'lib" in "/alib/lib", the run inside "alib" scores 2000 - 10 - 20 = 1970 and the one after
// the separator 2900 - 30 = 2870, so the later one is marked. With two words, the marks of both
// appear together.
TEST(PickScoreTest, ARunIsMarkedWhereItScoresBest) {
  struct Case {
    const char* query;
    const char* text;
    const char* marks;
  } cases[] = {
      {"'lib", "/alib/lib", "      ^^^"},
      {"^/a", "/alib/a", "^^     "},
      {"a$", "/alib/a", "      ^"},
      {"lb", "/lib/lb", "     ^^"},
      {"al lib", "/alib/lib", " ^^   ^^^"},
  };
  Scorer scorer;
  for (const Case& c : cases) {
    const std::string text = IndexForm(c.text);
    std::vector<bool> marks;
    scorer.Mark(ParseQuery(c.query), text.data(), text.size(), &marks);
    std::string shown;
    // `marks` starts empty and is read for each byte of the text, so this relies on Mark to size
    // it to the text.
    for (size_t i = 0; i < text.size(); ++i) shown += marks[i] ? '^' : ' ';
    EXPECT_EQ(shown, c.marks) << c.query;
  }
}

}  // namespace
}  // namespace vud
