// The words that a path offered by the picker must hold: the fragments of
// the command line and the words of the query typed, each folded as the
// seek folds (A to Z only), a "/" standing for the path separator.
#ifndef VUD_SHELL_PICK_WORDS_H_
#define VUD_SHELL_PICK_WORDS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/byte_search.h"

namespace vud {

// A word as the index holds it: "Beta/SRC" is "beta\\src".
std::string IndexWord(std::string typed);

// How often a search through path text meets the run of bytes by its two
// rarest: lower is rarer, and of two runs equally rare the longer is met
// less often.
unsigned Commonness(const std::string& run);

// Words made ready to be looked for, all at once.
class WordSet {
 public:
  explicit WordSet(std::vector<std::string> words);
  WordSet(WordSet&&) = default;
  WordSet& operator=(WordSet&&) = default;
  WordSet(const WordSet&) = delete;
  WordSet& operator=(const WordSet&) = delete;

  bool empty() const { return words_.empty(); }
  const std::vector<std::string>& words() const { return words_; }

  // True when every word occurs in the text.
  bool HeldBy(const char* text, size_t length) const {
    for (const Needle& needle : needles_)
      if (needle.FindIn(text, length) == nullptr) return false;
    return true;
  }

  // The word that a search through whole buffers best looks for: the one
  // whose rarest bytes are the rarest; "" when there is none.
  const std::string& Rarest() const;

  // Sets the mark of every byte of the first occurrence of each word.
  void Mark(const char* text, size_t length, std::vector<bool>* marks) const;

 private:
  std::vector<std::string> words_;  // never changed: the needles point in
  std::vector<Needle> needles_;
  size_t rarest_ = 0;
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_WORDS_H_
