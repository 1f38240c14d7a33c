// The query typed into the picker, read into its words. Words are separated
// by blanks and every one of them must match the text that a row shows. A
// word matches as its letters in order, with anything between them; one
// that begins with "'" as a run of bytes; one that begins with "^" as a run
// at the start of the text, one that ends with "$" as a run at its end.
// Letters A to Z match regardless of case, and "/" stands for the path
// separator, as everywhere.
#ifndef VUD_SHELL_PICK_QUERY_H_
#define VUD_SHELL_PICK_QUERY_H_

#include <string>
#include <vector>

namespace vud {

struct QueryWord {
  std::string text;       // folded, "/" as "\\"; never empty
  bool exact = false;     // a run of bytes, not letters in order
  bool at_start = false;  // the run begins the text (exact)
  bool at_end = false;    // the run ends the text (exact)

  bool operator==(const QueryWord& other) const {
    return text == other.text && exact == other.exact &&
           at_start == other.at_start && at_end == other.at_end;
  }
};

using Query = std::vector<QueryWord>;

// The words of a typed query. A "'", "^" or "$" that would leave a word
// empty is a byte of it.
Query ParseQuery(const std::string& typed);

// True when every text that `narrower` matches, `wider` matches too.
bool Implies(const QueryWord& narrower, const QueryWord& wider);

// True when every text that the query `narrower` matches, `wider` matches:
// each word of `wider` is implied by one of `narrower`. The lines that
// match `narrower` can then be looked for among those of `wider` alone.
bool Narrows(const Query& narrower, const Query& wider);

}  // namespace vud

#endif  // VUD_SHELL_PICK_QUERY_H_
