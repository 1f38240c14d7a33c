/*
 * Reads typed text into query words and tells, from the words alone, whether one query's matches
 * must lie among another's. ParseQuery strips the marks and then folds what is left. Narrows wants
 * each wider word implied by a single narrower one, so false only means unproved: "^a 'b" does
 * force the letters "ab" in order, yet neither word shows it alone.
 */
#include "shell/pick_query.h"

#include "base/split.h"
#include "shell/pick_words.h"

namespace vud {

namespace {

// True when the letters of `part` occur in `whole` in order.
bool IsSubsequence(const std::string& part, const std::string& whole) {
  size_t at = 0;
  for (char c : whole)
    if (at < part.size() && part[at] == c) ++at;
  return at == part.size();
}

bool StartsWith(const std::string& text, const std::string& start) {
  // A text shorter than `start` compares unequal, so no length check is needed here; in EndsWith
  // the subtraction would wrap without one.
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

Query ParseQuery(const std::string& typed) {
  Query query;
  for (std::string word : Split(typed, ' ')) {
    if (word.empty()) continue;
    QueryWord parsed;
    if (word.size() > 1 && word[0] == '^') {
      parsed.exact = parsed.at_start = true;
      word.erase(0, 1);
    } else if (word.size() > 1 && word[0] == '\'') {
      parsed.exact = true;
      word.erase(0, 1);
    }
    // Tested after the leading mark is gone: "^$" is "$" by now, and stays a byte to find at the
    // start.
    if (word.size() > 1 && word.back() == '$') {
      parsed.exact = parsed.at_end = true;
      word.pop_back();
    }
    parsed.text = IndexWord(word);
    query.push_back(std::move(parsed));
  }
  return query;
}

bool Implies(const QueryWord& narrower, const QueryWord& wider) {
  // Whatever matches a word holds its letters in order.
  if (!wider.exact) return IsSubsequence(wider.text, narrower.text);
  // Letters in order may have gaps, so they never prove a run.
  if (!narrower.exact) return false;
  if (wider.at_start &&
      !(narrower.at_start && StartsWith(narrower.text, wider.text)))
    return false;
  if (wider.at_end && !(narrower.at_end && EndsWith(narrower.text, wider.text)))
    return false;
  return narrower.text.find(wider.text) != std::string::npos;
}

bool Narrows(const Query& narrower, const Query& wider) {
  for (const QueryWord& w : wider) {
    bool implied = false;
    for (const QueryWord& n : narrower) implied = implied || Implies(n, w);
    if (!implied) return false;
  }
  return true;
}

}  // namespace vud
