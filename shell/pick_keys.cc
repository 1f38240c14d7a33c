#include "shell/pick_keys.h"

#include <cstring>

namespace vud {

namespace {

constexpr char kEscape = '\x1b';

struct KeyBinding {
  const char* bytes;
  KeyKind kind;
};

// Every key the picker knows, as terminals send it: xterm's sequences in
// both of its cursor modes and the VT220 ones of the editing keys, and the
// control characters of fzf's and fzy's bindings.
constexpr KeyBinding kBindings[] = {
    {"\r", KeyKind::kChoose},            // Enter, Ctrl-M
    {"\x1b", KeyKind::kLeave},           // Esc, alone
    {"\x03", KeyKind::kLeave},           // Ctrl-C
    {"\x07", KeyKind::kLeave},           // Ctrl-G
    {"\x04", KeyKind::kDeleteOrLeave},   // Ctrl-D
    {"\x7f", KeyKind::kBackspace},
    {"\x08", KeyKind::kBackspace},       // Ctrl-H
    {"\x1b[3~", KeyKind::kDelete},
    {"\x15", KeyKind::kClearToStart},    // Ctrl-U
    {"\x17", KeyKind::kDeleteWord},      // Ctrl-W
    {"\x1b[A", KeyKind::kUp},
    {"\x1bOA", KeyKind::kUp},
    {"\x10", KeyKind::kUp},              // Ctrl-P
    {"\x0b", KeyKind::kUp},              // Ctrl-K
    {"\x1b[Z", KeyKind::kUp},            // Shift-Tab
    {"\x1b[B", KeyKind::kDown},
    {"\x1bOB", KeyKind::kDown},
    {"\x0e", KeyKind::kDown},            // Ctrl-N
    {"\n", KeyKind::kDown},              // Ctrl-J
    {"\t", KeyKind::kDown},              // Tab
    {"\x1b[5~", KeyKind::kPageUp},
    {"\x1b[6~", KeyKind::kPageDown},
    {"\x1b[H", KeyKind::kStart},
    {"\x1bOH", KeyKind::kStart},
    {"\x1b[1~", KeyKind::kStart},
    {"\x1b[7~", KeyKind::kStart},
    {"\x01", KeyKind::kStart},           // Ctrl-A
    {"\x1b[F", KeyKind::kEnd},
    {"\x1bOF", KeyKind::kEnd},
    {"\x1b[4~", KeyKind::kEnd},
    {"\x1b[8~", KeyKind::kEnd},
    {"\x05", KeyKind::kEnd},             // Ctrl-E
    {"\x1b[D", KeyKind::kLeft},
    {"\x1bOD", KeyKind::kLeft},
    {"\x02", KeyKind::kLeft},            // Ctrl-B
    {"\x1b[C", KeyKind::kRight},
    {"\x1bOC", KeyKind::kRight},
    {"\x06", KeyKind::kRight},           // Ctrl-F
};

// The length of the escape sequence at `at`, 0 when the bytes end before
// it does: a CSI sequence to its final byte, an SS3 one of three bytes, and
// an escape before anything else alone.
size_t SequenceLength(const std::string& bytes, size_t at) {
  if (at + 1 >= bytes.size()) return 0;
  const char introducer = bytes[at + 1];
  if (introducer == 'O') return at + 2 < bytes.size() ? 3 : 0;
  if (introducer != '[') return 1;  // Esc, then what follows it
  for (size_t i = at + 2; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) return i - at + 1;
    if (c < 0x20 || c > 0x3f) return i - at;  // broken off: dropped
  }
  return 0;
}

// The length of the UTF-8 character that the byte begins, as far as it
// goes; a byte that begins none is one on its own.
size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

const KeyBinding* Bound(const char* bytes, size_t length) {
  for (const KeyBinding& binding : kBindings)
    if (std::strlen(binding.bytes) == length &&
        std::memcmp(binding.bytes, bytes, length) == 0)
      return &binding;
  return nullptr;
}

// The bound sequence that the bytes at `at` begin, or null; bytes that
// begin a sequence without holding all of it set `partial`.
const KeyBinding* BindingAt(const std::string& bytes, size_t at, bool* partial) {
  *partial = false;
  if (bytes[at] != kEscape) return Bound(bytes.data() + at, 1);
  const size_t length = SequenceLength(bytes, at);
  if (length == 0) {
    *partial = true;
    return nullptr;
  }
  return Bound(bytes.data() + at, length);
}

}  // namespace

std::vector<Key> KeyReader::Feed(const std::string& bytes) {
  held_ += bytes;
  std::vector<Key> keys;
  size_t at = 0;
  while (at < held_.size()) {
    const unsigned char byte = static_cast<unsigned char>(held_[at]);
    if (byte >= 0x20 && byte != 0x7f) {
      const size_t length = CharacterLength(byte);
      if (at + length > held_.size()) break;  // the rest is on its way
      if (!keys.empty() && keys.back().kind == KeyKind::kText)
        keys.back().text.append(held_, at, length);
      else
        keys.push_back(Key{KeyKind::kText, held_.substr(at, length)});
      at += length;
      continue;
    }
    bool partial;
    const KeyBinding* binding = BindingAt(held_, at, &partial);
    if (partial) break;  // wait for the rest
    if (binding != nullptr) keys.push_back(Key{binding->kind, ""});
    at += byte == kEscape ? SequenceLength(held_, at) : 1;
  }
  held_.erase(0, at);
  return keys;
}

std::vector<Key> KeyReader::Flush() {
  std::vector<Key> keys;
  if (!held_.empty() && held_[0] == kEscape) keys.push_back(Key{KeyKind::kLeave, ""});
  held_.clear();
  return keys;
}

}  // namespace vud
