#include "shell/pick_keys.h"

namespace vud {

namespace {

constexpr char kEscape = '\x1b';

bool Control(char c, char letter) { return c == (letter & 0x1f); }

// The key of a complete CSI or SS3 sequence: its parameters and final byte.
bool SequenceKey(char introducer, const std::string& parameters, char final,
                 Key* key) {
  if (final == 'A') key->kind = KeyKind::kUp;
  else if (final == 'B') key->kind = KeyKind::kDown;
  else if (final == 'H') key->kind = KeyKind::kHome;
  else if (final == 'F') key->kind = KeyKind::kEnd;
  else if (final == '~' && introducer == '[') {
    const std::string number = parameters.substr(0, parameters.find(';'));
    if (number == "1" || number == "7") key->kind = KeyKind::kHome;
    else if (number == "4" || number == "8") key->kind = KeyKind::kEnd;
    else if (number == "5") key->kind = KeyKind::kPageUp;
    else if (number == "6") key->kind = KeyKind::kPageDown;
    else return false;
  } else {
    return false;
  }
  return true;
}

// The length of a sequence that begins with an escape at `at`, 0 when the
// bytes end before it does.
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

}  // namespace

std::vector<Key> KeyReader::Feed(const std::string& bytes) {
  held_ += bytes;
  std::vector<Key> keys;
  size_t at = 0;
  auto simple = [&keys](KeyKind kind) { keys.push_back(Key{kind, ""}); };
  while (at < held_.size()) {
    const char c = held_[at];
    if (c == kEscape) {
      size_t length = SequenceLength(held_, at);
      if (length == 0) break;  // wait for the rest
      Key key{KeyKind::kCancel, ""};
      if (length == 1 ||
          SequenceKey(held_[at + 1], held_.substr(at + 2, length - 3),
                      held_[at + length - 1], &key))
        keys.push_back(key);
      at += length;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') simple(KeyKind::kEnter);
    else if (Control(c, 'C') || Control(c, 'G')) simple(KeyKind::kCancel);
    else if (c == '\x7f' || Control(c, 'H')) simple(KeyKind::kBackspace);
    else if (Control(c, 'U')) simple(KeyKind::kClearQuery);
    else if (Control(c, 'W')) simple(KeyKind::kDeleteWord);
    else if (Control(c, 'P') || Control(c, 'K')) simple(KeyKind::kUp);
    else if (Control(c, 'N')) simple(KeyKind::kDown);
    else if (byte >= 0x20) {
      size_t length = CharacterLength(byte);
      if (at + length > held_.size()) break;  // the rest is on its way
      if (!keys.empty() && keys.back().kind == KeyKind::kText)
        keys.back().text.append(held_, at, length);
      else
        keys.push_back(Key{KeyKind::kText, held_.substr(at, length)});
      at += length;
      continue;
    }
    ++at;
  }
  held_.erase(0, at);
  return keys;
}

std::vector<Key> KeyReader::Flush() {
  std::vector<Key> keys;
  if (!held_.empty() && held_[0] == kEscape) keys.push_back(Key{KeyKind::kCancel, ""});
  held_.clear();
  return keys;
}

}  // namespace vud
