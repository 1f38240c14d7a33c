/*
 * Turns typed words into the index's form and readies a needle for each non-empty one, noting the
 * lowest-scoring word as the set is built.
 */
#include "shell/pick_words.h"

#include "base/fold.h"

namespace vud {

std::string IndexWord(std::string typed) {
  for (char& c : typed) c = c == '/' ? '\\' : FoldByte(c);
  return typed;
}

unsigned Commonness(const std::string& run) {
  if (run.empty()) return ~0u;
  const Needle needle(run.data(), run.size());
  // Capped so that 511 - length cannot wrap and stays below 512: length only breaks ties between
  // equal rank sums, 3 bytes adding 508 and 4 bytes 507.
  const size_t length = run.size() > 511 ? 511 : run.size();
  return (ByteRank(static_cast<unsigned char>(run[needle.rare()])) +
          ByteRank(static_cast<unsigned char>(run[needle.other()]))) *
             512 +
         static_cast<unsigned>(511 - length);
}

WordSet::WordSet(std::vector<std::string> words) {
  for (std::string& word : words)
    if (!word.empty()) words_.push_back(std::move(word));
  // Needles are made only now that words_ is complete: growing it later could move the bytes of
  // short strings from under them.
  needles_.reserve(words_.size());
  unsigned best = 0;
  for (size_t i = 0; i < words_.size(); ++i) {
    needles_.emplace_back(words_[i].data(), words_[i].size());
    const unsigned score = Commonness(words_[i]);
    if (i == 0 || score < best) {
      best = score;
      rarest_ = i;
    }
  }
}

const std::string& WordSet::Rarest() const {
  static const std::string kNone;
  return words_.empty() ? kNone : words_[rarest_];
}

void WordSet::Mark(const char* text, size_t length,
                   std::vector<bool>* marks) const {
  // Marks already set are kept, so calls add up.
  if (marks->size() < length) marks->resize(length, false);
  for (const Needle& needle : needles_) {
    const char* at = needle.FindIn(text, length);
    if (at == nullptr) continue;
    size_t from = static_cast<size_t>(at - text);
    for (size_t i = 0; i < needle.length(); ++i) (*marks)[from + i] = true;
  }
}

}  // namespace vud
