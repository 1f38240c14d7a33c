#include "seek/shortcuts.h"

#include <cstring>

namespace vud {

namespace {

struct Shortcut {
  const char* form;  // the whole argument
  const char* path;  // where it moves
};

// A backslash moves to the root; n dots, n from 2 to 8, move n - 1 levels up.
constexpr Shortcut kShortcuts[] = {
    {"\\", "\\"},
    {"..", ".."},
    {"...", "..\\.."},
    {"....", "..\\..\\.."},
    {".....", "..\\..\\..\\.."},
    {"......", "..\\..\\..\\..\\.."},
    {".......", "..\\..\\..\\..\\..\\.."},
    {"........", "..\\..\\..\\..\\..\\..\\.."},
};

}  // namespace

const char* ShortcutPath(const char* argument) {
  for (const Shortcut& shortcut : kShortcuts)
    if (std::strcmp(argument, shortcut.form) == 0) return shortcut.path;
  return nullptr;
}

bool IsShortcutPath(const std::string& path) {
  for (const Shortcut& shortcut : kShortcuts)
    if (path == shortcut.path) return true;
  return false;
}

}  // namespace vud
