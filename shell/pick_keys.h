// The keys of the picker, from the bytes that a terminal sends for them,
// and what each one does: one table binds them all (pick_keys.cc).
#ifndef VUD_SHELL_PICK_KEYS_H_
#define VUD_SHELL_PICK_KEYS_H_

#include <string>
#include <vector>

namespace vud {

enum class KeyKind {
  kText,         // printable text, in `text`, typed at the cursor
  kChoose,       // Enter, Ctrl-M
  kLeave,        // Esc, Ctrl-C, Ctrl-G
  kDeleteOrLeave,  // Ctrl-D: the letter at the cursor; leaves when empty
  kBackspace,    // Backspace, Ctrl-H: the letter before the cursor
  kDelete,       // Delete: the letter at the cursor
  kClearToStart, // Ctrl-U: the query before the cursor
  kDeleteWord,   // Ctrl-W: the word before the cursor
  kUp,           // Up, Ctrl-P, Ctrl-K, Shift-Tab
  kDown,         // Down, Ctrl-N, Ctrl-J, Tab
  kPageUp,
  kPageDown,
  kStart,        // Home, Ctrl-A: the cursor to the query's start
  kEnd,          // End, Ctrl-E: to its end
  kLeft,         // Left, Ctrl-B
  kRight,        // Right, Ctrl-F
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
