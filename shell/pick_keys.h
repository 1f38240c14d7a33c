// The keys of the picker, from the bytes that a terminal sends for them.
#ifndef VUD_SHELL_PICK_KEYS_H_
#define VUD_SHELL_PICK_KEYS_H_

#include <string>
#include <vector>

namespace vud {

enum class KeyKind {
  kText,        // printable text, in `text`
  kEnter,
  kCancel,      // Esc, Ctrl-C, Ctrl-G
  kBackspace,
  kClearQuery,  // Ctrl-U
  kDeleteWord,  // Ctrl-W
  kUp,          // Up, Ctrl-P, Ctrl-K
  kDown,        // Down, Ctrl-N, Ctrl-J is Enter
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
};

struct Key {
  KeyKind kind;
  std::string text;
};

// Takes the bytes as they come. An escape that may begin a sequence is held
// until the next bytes tell, or until Flush, when no more came in time.
class KeyReader {
 public:
  // The keys that the bytes complete; unknown sequences and control
  // characters without a meaning here are passed over.
  std::vector<Key> Feed(const std::string& bytes);
  // True while bytes are held.
  bool waiting() const { return !held_.empty(); }
  // Nothing came after the held bytes: a lone escape is Esc.
  std::vector<Key> Flush();

 private:
  std::string held_;
};

}  // namespace vud

#endif  // VUD_SHELL_PICK_KEYS_H_
