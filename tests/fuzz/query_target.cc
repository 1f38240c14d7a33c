// The fuzz target of the picker's query: the words read from a query, the
// test of a line of an index under a drive's directory, the scores and
// the marks of a row, all from the input.
#include <cstring>
#include <string>
#include <vector>

#include "base/fold.h"
#include "shell/pick_match.h"
#include "shell/pick_query.h"
#include "shell/pick_score.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace vud {

namespace {

// Splits off the text before the next zero byte.
std::string Next(const char** at, const char* end) {
  const char* zero = static_cast<const char*>(std::memchr(*at, '\0', end - *at));
  const char* stop = zero != nullptr ? zero : end;
  std::string part(*at, stop);
  *at = zero != nullptr ? zero + 1 : end;
  return part;
}

// The positions of a word's best way are a way for it to match.
void CheckPositions(const QueryWord& word, const std::string& text,
                    const std::vector<size_t>& positions) {
  FUZZ_CHECK(positions.size() == word.text.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    FUZZ_CHECK(positions[i] < text.size());
    FUZZ_CHECK(FoldByte(text[positions[i]]) == word.text[i]);
    if (i > 0) FUZZ_CHECK(positions[i] > positions[i - 1]);
    if (i > 0 && word.exact) FUZZ_CHECK(positions[i] == positions[i - 1] + 1);
  }
  if (word.at_start) FUZZ_CHECK(positions.front() == 0);
  if (word.at_end) FUZZ_CHECK(positions.back() == text.size() - 1);
}

}  // namespace

void FuzzPickQuery(const uint8_t* data, size_t size) {
  const char* at = reinterpret_cast<const char*>(data);
  const char* end = at + size;
  const std::string typed = Next(&at, end);
  // The head as the picker folds it, the line as an index holds it.
  std::string head = Next(&at, end);
  std::string line = Next(&at, end);
  const std::string other = std::string(at, end);
  FoldInPlace(&head[0], head.size());
  FoldInPlace(&line[0], line.size());

  const Query query = ParseQuery(typed);
  for (const QueryWord& word : query) {
    FUZZ_CHECK(!word.text.empty());
    FUZZ_CHECK(!word.at_start || word.exact);
    FUZZ_CHECK(!word.at_end || word.exact);
    FUZZ_CHECK(word.text.find(' ') == std::string::npos);
  }
  FUZZ_CHECK(Narrows(query, query));

  // The test of the line agrees with the scorer over the whole row.
  const std::string text = head + line.substr(ShownFrom(head, line.data(), line.size()));
  Scorer scorer;
  const int32_t score = scorer.Score(query, text.data(), text.size());
  const LineTest test(query, head);
  const bool holds = test.Holds(line.data(), line.size());
  FUZZ_CHECK(holds == (score != kNoMatch));
  if (test.never()) FUZZ_CHECK(!holds);
  if (test.always()) FUZZ_CHECK(holds);
  if (holds) FUZZ_CHECK(line.find(test.needle()) != std::string::npos);

  // The bounds are bounds; a floor passes over only what cannot reach it.
  if (holds) {
    const QueryBound bound(query);
    const size_t from = ShownFrom(head, line.data(), line.size());
    FUZZ_CHECK(bound.Most(bound.OfHead(head), line.data() + from,
                          line.size() - from, text.size()) >= score);
    const int32_t floor = score - 1000 + static_cast<int32_t>(size % 2001);
    const int32_t floored = scorer.Score(query, text.data(), text.size(), floor);
    if (score >= floor) FUZZ_CHECK(floored == score);
    else FUZZ_CHECK(floored == score || floored == kNoMatch);
  }

  if (holds)
    for (const QueryWord& word : query) {
      std::vector<size_t> positions;
      const int32_t alone = scorer.ScoreWord(word, text.data(), text.size(), &positions);
      FUZZ_CHECK(alone != kNoMatch);
      FUZZ_CHECK(alone == scorer.ScoreWord(word, text.data(), text.size()));
      CheckPositions(word, text, positions);
    }

  // A narrower query matches no row that the wider one does not.
  const Query narrower = ParseQuery(other);
  if (Narrows(narrower, query) &&
      scorer.Score(narrower, text.data(), text.size()) != kNoMatch)
    FUZZ_CHECK(holds);
}

}  // namespace vud
