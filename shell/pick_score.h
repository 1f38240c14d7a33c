// How well a query matches the text of a row, for the picker's ranking. A
// word that matches as letters in order scores for each letter by what
// stands before it: most when it follows the letter before it matched,
// then at the start of a name (after a path separator), of a word (after
// "-", "_" or a blank), after a change from lower to upper case, and after
// a "."; every letter of the text left between the matched ones costs a
// little, and those before the first and after the last cost half as much,
// so that of two rows alike the shorter ranks first. The best of all the
// ways to place the letters is taken. A word that matches as a run of
// bytes scores as letters that each follow the one before. The query's
// score is the sum of its words'.
#ifndef VUD_SHELL_PICK_SCORE_H_
#define VUD_SHELL_PICK_SCORE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/pick_query.h"

namespace vud {

constexpr int32_t kNoMatch = INT32_MIN;

// The weights of the score, in one place.
struct ScoreWeights {
  static constexpr int32_t kFollowing = 1000;   // right after the letter before
  static constexpr int32_t kAfterSeparator = 900;
  static constexpr int32_t kAfterWordBreak = 800;  // "-", "_", " "
  static constexpr int32_t kAfterCaseChange = 700;
  static constexpr int32_t kAfterDot = 600;
  static constexpr int32_t kGapInside = 10;     // each byte between two letters
  static constexpr int32_t kGapOutside = 5;     // each byte before or after
};

// The most that a word of `letters` letters can score in a text of
// `length` bytes: every letter but the first right after the one before,
// the first at the start of a name, every other byte outside.
int32_t MostFor(size_t letters, size_t length);

// An upper bound of a query's score over rows that show the same head (a
// drive's directory) and then each their own line, read once and never
// copied: each word earns at most what its letters can, knowing which of
// them stand side by side anywhere in the row.
class QueryBound {
 public:
  explicit QueryBound(const Query& query);

  // What the bound needs of a head: for each word, which pairs of its
  // letters stand side by side in it, and its last byte.
  struct Head {
    std::vector<uint64_t> pairs;
    int last = -1;  // none
  };
  Head OfHead(const std::string& folded_head) const;

  // The most that the query can score in a row of `length` bytes whose
  // line, after the head, is `tail`.
  int64_t Most(const Head& head, const char* tail, size_t tail_length,
               size_t length) const;

 private:
  struct Word {
    size_t letters;
    bool by_pairs;        // letters in order, at most 64 of them
    uint64_t masks[256];  // for each byte, the letters it is, a bit each
  };
  uint64_t PairsIn(const Word& word, const char* text, size_t length) const;
  std::vector<Word> words_;
};

// Scores texts; it keeps its working memory from one text to the next, so
// one is made for each thread that scores.
class Scorer {
 public:
  // The score of the best way `word` matches the text, or kNoMatch. The
  // text keeps its case where it is known; letters compare folded. With
  // `positions`, the bytes of that best way, in order. Without them, a
  // text whose score cannot reach `floor` may give kNoMatch at once: a
  // ranking that has enough rows as good as `floor` needs no more.
  int32_t ScoreWord(const QueryWord& word, const char* text, size_t length,
                    std::vector<size_t>* positions = nullptr,
                    int32_t floor = kNoMatch);

  // The sum of the scores of the words, or kNoMatch when one of them does
  // not match, or, with a `floor`, when the sum cannot reach it. The empty
  // query scores 0.
  int32_t Score(const Query& query, const char* text, size_t length,
                int32_t floor = kNoMatch);

  // Sets the mark of every byte that the best way of each word matches.
  void Mark(const Query& query, const char* text, size_t length,
            std::vector<bool>* marks);

 private:
  int32_t ScoreLetters(const QueryWord& word, const char* text, size_t length,
                       std::vector<size_t>* positions, int32_t floor);
  int32_t MostAfterLooking(const std::string& word, const char* text,
                           size_t length);
  int32_t ScoreRun(const QueryWord& word, const char* text, size_t length,
                   std::vector<size_t>* positions);

  // For each byte, the letters of the last word that it is, a bit each
  // (words of up to 64 letters).
  std::string masked_word_;
  uint64_t masks_[256] = {};
  std::vector<int32_t> bonus_;
  std::vector<size_t> first_, last_;  // where each letter may go
  std::vector<int32_t> ending_, best_;  // the two tables, a row a letter
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_SCORE_H_
