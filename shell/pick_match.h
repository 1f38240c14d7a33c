// Whether the lines of one index match the query, as the rows that show
// them: a row shows its drive's own directory, the same for every line of
// the index, and then the line. What the query asks of that directory is
// found once for the index, so that each line is tested only for what it
// must hold itself, and a search through the index's bytes can look for
// what every matching line holds.
#ifndef VUD_SHELL_PICK_MATCH_H_
#define VUD_SHELL_PICK_MATCH_H_

#include <cstddef>
#include <string>
#include <vector>

#include "shell/pick_query.h"

namespace vud {

// Where the part of an index line that a row shows after the drive's
// directory begins: the root's line "\\" adds nothing to a directory.
inline size_t ShownFrom(const std::string& head, const char* line,
                        size_t length) {
  return !head.empty() && length == 1 && line[0] == '\\' ? 1 : 0;
}

class LineTest {
 public:
  // `head` is the drive's directory as its rows show it, in the index's
  // form and folded ("\\home\\ann"; "" for the host's root).
  LineTest(const Query& query, const std::string& head);

  // True when the row of the line, folded as an index holds it, matches
  // every word of the query.
  bool Holds(const char* line, size_t length) const;

  // A run of bytes that the line of every matching row holds: the one
  // that a search through whole buffers best looks for; "" when there is
  // none to look for.
  const std::string& needle() const { return needle_; }

  // True when no line can match, or every line does, whatever it holds.
  bool never() const { return never_; }
  bool always() const { return needs_.empty() && !never_; }

 private:
  // What one word asks of the part of the text after the head.
  struct Need {
    enum Kind { kLetters, kRun, kStart, kEnd, kWhole } kind;
    std::string rest;             // the letters still to match, in order;
                                  // or the run; or what must begin or end it
    std::vector<size_t> joins;    // kRun: lengths of the run's starts that
                                  // end the head, whose rest begins the line
  };

  bool Meets(const Need& need, const char* text, size_t length) const;

  std::string head_;
  std::vector<Need> needs_;
  std::string needle_;
  bool never_ = false;
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_MATCH_H_
