#include "shell/pick_score.h"

#include <algorithm>

#include "base/fold.h"

namespace vud {

namespace {

using W = ScoreWeights;

// Below any score that a placement can reach, and far enough above the
// limit of the type that adding a weight to it cannot overflow.
constexpr int32_t kNone = INT32_MIN / 2;

// Tables larger than this are not kept whole: the positions of a word so
// long in a text so long are those found first.
constexpr size_t kMostCells = size_t{1} << 20;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// What a letter matched at `at` earns for what stands before it; the
// start of the text is the start of a name.
int32_t BonusAt(const char* text, size_t at) {
  const char before = at == 0 ? '\\' : text[at - 1];
  if (before == '\\' || before == '/') return W::kAfterSeparator;
  if (before == '-' || before == '_' || before == ' ') return W::kAfterWordBreak;
  if (before == '.') return W::kAfterDot;
  if (IsLower(before) && IsUpper(text[at])) return W::kAfterCaseChange;
  return 0;
}

int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }

// A score plus a weight, none staying none.
int32_t Plus(int32_t score, int32_t weight) {
  return score == kNone ? kNone : score + weight;
}

}  // namespace

int32_t MostFor(size_t letters, size_t length) {
  if (letters == 0 || letters > length) return kNoMatch;
  return W::kAfterSeparator + W::kFollowing * static_cast<int32_t>(letters - 1) -
         W::kGapOutside * static_cast<int32_t>(length - letters);
}

QueryBound::QueryBound(const Query& query) {
  words_.resize(query.size());
  for (size_t w = 0; w < query.size(); ++w) {
    Word& word = words_[w];
    const std::string& text = query[w].text;
    word.letters = text.size();
    word.by_pairs = !query[w].exact && text.size() <= 64;
    std::fill(std::begin(word.masks), std::end(word.masks), 0);
    if (!word.by_pairs) continue;
    for (size_t i = 0; i < text.size(); ++i) {
      // A letter stands for itself in either case: the scorer folds.
      const unsigned char c = static_cast<unsigned char>(text[i]);
      word.masks[c] |= uint64_t{1} << i;
      if (c >= 'a' && c <= 'z') word.masks[c - 'a' + 'A'] |= uint64_t{1} << i;
    }
  }
}

uint64_t QueryBound::PairsIn(const Word& word, const char* text,
                             size_t length) const {
  uint64_t pairs = 0;
  for (size_t j = 0; j + 1 < length; ++j)
    pairs |= word.masks[static_cast<unsigned char>(text[j])] &
             (word.masks[static_cast<unsigned char>(text[j + 1])] >> 1);
  return pairs;
}

QueryBound::Head QueryBound::OfHead(const std::string& folded_head) const {
  Head head;
  for (const Word& word : words_)
    head.pairs.push_back(
        word.by_pairs ? PairsIn(word, folded_head.data(), folded_head.size()) : 0);
  if (!folded_head.empty()) head.last = static_cast<unsigned char>(folded_head.back());
  return head;
}

int64_t QueryBound::Most(const Head& head, const char* tail,
                         size_t tail_length, size_t length) const {
  int64_t most = 0;
  for (size_t w = 0; w < words_.size(); ++w) {
    const Word& word = words_[w];
    if (word.letters > length) return kNoMatch;
    most += MostFor(word.letters, length);
    if (!word.by_pairs) continue;
    // Without a pair side by side, a letter earns at most a name's start.
    uint64_t pairs = head.pairs[w] | PairsIn(word, tail, tail_length);
    if (head.last >= 0 && tail_length > 0)
      pairs |= word.masks[head.last] &
               (word.masks[static_cast<unsigned char>(tail[0])] >> 1);
    const int beside = __builtin_popcountll(pairs);
    most -= static_cast<int64_t>(W::kFollowing - W::kAfterSeparator) *
            static_cast<int64_t>(word.letters - 1 - static_cast<size_t>(beside));
  }
  return most;
}

int32_t Scorer::ScoreWord(const QueryWord& word, const char* text,
                          size_t length, std::vector<size_t>* positions,
                          int32_t floor) {
  if (positions != nullptr) positions->clear();
  if (word.text.empty() || word.text.size() > length) return kNoMatch;
  if (positions != nullptr) floor = kNoMatch;
  if (floor != kNoMatch && MostFor(word.text.size(), length) < floor) return kNoMatch;
  return word.exact ? ScoreRun(word, text, length, positions)
                    : ScoreLetters(word, text, length, positions, floor);
}

// The most that the letters can score, knowing where each may go (first_
// and last_) and which of them can follow the one before at all.
int32_t Scorer::MostAfterLooking(const std::string& w, const char* text,
                                 size_t m) {
  const size_t n = w.size();
  int32_t most = W::kAfterSeparator + W::kAfterSeparator * static_cast<int32_t>(n - 1);
  if (n <= 64) {
    if (masked_word_ != w) {
      for (char c : masked_word_) masks_[static_cast<unsigned char>(c)] = 0;
      masked_word_ = w;
      for (size_t i = 0; i < n; ++i)
        masks_[static_cast<unsigned char>(w[i])] |= uint64_t{1} << i;
    }
    // Bit i: letters i and i + 1 stand side by side somewhere.
    uint64_t pairs = 0;
    for (size_t j = first_[0]; j < last_[n - 1]; ++j)
      pairs |= masks_[static_cast<unsigned char>(FoldByte(text[j]))] &
               (masks_[static_cast<unsigned char>(FoldByte(text[j + 1]))] >> 1);
    for (; pairs != 0; pairs &= pairs - 1)
      most += W::kFollowing - W::kAfterSeparator;
  } else {
    most += (W::kFollowing - W::kAfterSeparator) * static_cast<int32_t>(n - 1);
  }
  // Every byte left out costs, one between letters twice as much.
  const size_t between = first_[n - 1] > last_[0] + (n - 1)
                             ? first_[n - 1] - last_[0] - (n - 1)
                             : 0;
  return most - W::kGapOutside * static_cast<int32_t>(m - n + between);
}

int32_t Scorer::ScoreRun(const QueryWord& word, const char* text,
                         size_t length, std::vector<size_t>* positions) {
  const size_t n = word.text.size();
  const size_t last_start = length - n;
  size_t from = word.at_end ? last_start : 0;
  size_t to = word.at_start ? 0 : last_start;
  int32_t best = kNoMatch;
  size_t best_at = 0;
  for (size_t s = from; s <= to; ++s) {
    size_t i = 0;
    while (i < n && FoldByte(text[s + i]) == word.text[i]) ++i;
    if (i < n) continue;
    const int32_t score = BonusAt(text, s) +
                          W::kFollowing * static_cast<int32_t>(n - 1) -
                          W::kGapOutside * static_cast<int32_t>(length - n);
    if (score > best) {
      best = score;
      best_at = s;
    }
  }
  if (best != kNoMatch && positions != nullptr)
    for (size_t i = 0; i < n; ++i) positions->push_back(best_at + i);
  return best;
}

int32_t Scorer::ScoreLetters(const QueryWord& word, const char* text,
                             size_t m, std::vector<size_t>* positions,
                             int32_t floor) {
  const std::string& w = word.text;
  const size_t n = w.size();
  // The earliest place of each letter, found from the front, and the
  // latest, from the back: every placement keeps each letter between them.
  first_.resize(n);
  last_.resize(n);
  size_t j = 0;
  for (size_t i = 0; i < n; ++i, ++j) {
    while (j < m && FoldByte(text[j]) != w[i]) ++j;
    if (j == m) return kNoMatch;
    first_[i] = j;
  }
  j = m;
  for (size_t i = n; i-- > 0;) {
    do --j;
    while (FoldByte(text[j]) != w[i]);
    last_[i] = j;
  }
  if (n == 1) {
    // One letter: the best place is the one with the best bonus, the
    // bytes around it costing the same wherever it is; the last of equals.
    int32_t best = kNone;
    size_t best_at = first_[0];
    for (j = first_[0]; j <= last_[0]; ++j)
      if (FoldByte(text[j]) == w[0] && BonusAt(text, j) >= best) {
        best = BonusAt(text, j);
        best_at = j;
      }
    if (positions != nullptr) positions->assign(1, best_at);
    return best - W::kGapOutside * static_cast<int32_t>(m - 1);
  }
  if (floor != kNoMatch && MostAfterLooking(w, text, m) < floor) return kNoMatch;
  bonus_.resize(m);
  for (j = first_[0]; j <= last_[n - 1]; ++j) bonus_[j] = BonusAt(text, j);

  // Row i of `ending_` holds, for each place, the best score of letters 0
  // to i with letter i there; row i of `best_`, the best with letter i
  // there or before, the bytes after it paid for.
  const bool whole = positions != nullptr && n * m <= kMostCells;
  ending_.resize((whole ? n : 2) * m);
  best_.resize((whole ? n : 2) * m);
  auto row = [&](std::vector<int32_t>& table, size_t i) {
    return table.data() + (whole ? i : i & 1) * m;
  };
  // A row's values outside the places of its letter.
  auto ending_at = [&](size_t i, size_t at) {
    return at < first_[i] || at > last_[i] ? kNone : row(ending_, i)[at];
  };
  auto best_at = [&](size_t i, size_t at) {
    if (at < first_[i]) return kNone;
    if (at <= last_[i]) return row(best_, i)[at];
    return Plus(row(best_, i)[last_[i]],
                -W::kGapInside * static_cast<int32_t>(at - last_[i]));
  };
  for (size_t i = 0; i < n; ++i) {
    int32_t* ending = row(ending_, i);
    int32_t* best = row(best_, i);
    const int32_t gap = i + 1 == n ? W::kGapOutside : W::kGapInside;
    int32_t running = kNone;
    for (j = first_[i]; j <= last_[i]; ++j) {
      int32_t score = kNone;
      if (FoldByte(text[j]) == w[i]) {
        if (i == 0)
          score = bonus_[j] - W::kGapOutside * static_cast<int32_t>(j);
        else
          score = Larger(Plus(best_at(i - 1, j - 1), bonus_[j]),
                         Plus(ending_at(i - 1, j - 1), W::kFollowing));
      }
      ending[j] = score;
      running = Larger(score, Plus(running, -gap));
      best[j] = running;
    }
  }
  const int32_t score =
      row(best_, n - 1)[last_[n - 1]] -
      W::kGapOutside * static_cast<int32_t>(m - 1 - last_[n - 1]);
  if (positions == nullptr) return score;
  if (!whole) {
    positions->assign(first_.begin(), first_.end());
    return score;
  }
  // Back from the end: a letter goes where its best came from; one that
  // the next letter followed goes right before it.
  positions->assign(n, 0);
  bool right_before = false;
  size_t at = last_[n - 1];
  for (size_t i = n; i-- > 0;) {
    at = std::min(at, last_[i]);
    while (at > first_[i]) {
      const int32_t ending = row(ending_, i)[at];
      if (ending != kNone && (right_before || ending == row(best_, i)[at])) break;
      --at;
    }
    const int32_t ending = row(ending_, i)[at];
    right_before = i > 0 && ending != kNone &&
                   ending == Plus(ending_at(i - 1, at - 1), W::kFollowing);
    (*positions)[i] = at;
    if (at == 0) break;  // the first letter: first_[i] >= i
    --at;
  }
  return score;
}

int32_t Scorer::Score(const Query& query, const char* text, size_t length,
                      int32_t floor) {
  // What the words after the one scored may add at most.
  int64_t rest = 0;
  for (const QueryWord& word : query) {
    const int32_t most = MostFor(word.text.size(), length);
    if (most == kNoMatch) return kNoMatch;
    rest += most;
  }
  if (floor != kNoMatch && rest < floor) return kNoMatch;
  int64_t sum = 0;
  for (const QueryWord& word : query) {
    rest -= MostFor(word.text.size(), length);
    const int64_t word_floor = floor == kNoMatch ? kNoMatch : floor - sum - rest;
    const int32_t score = ScoreWord(
        word, text, length, nullptr,
        word_floor <= kNoMatch ? kNoMatch
                               : static_cast<int32_t>(std::min<int64_t>(word_floor, INT32_MAX)));
    if (score == kNoMatch) return kNoMatch;
    sum += score;
  }
  return static_cast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(sum, INT32_MAX), kNoMatch + 1));
}

void Scorer::Mark(const Query& query, const char* text, size_t length,
                  std::vector<bool>* marks) {
  if (marks->size() < length) marks->resize(length, false);
  std::vector<size_t> positions;
  for (const QueryWord& word : query) {
    ScoreWord(word, text, length, &positions);
    for (size_t at : positions) (*marks)[at] = true;
  }
}

}  // namespace vud
