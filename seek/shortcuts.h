// The shortcut forms of a search argument: a backslash moves to the root
// of the drive, and two to eight dots move one to seven levels up, with no
// index. The seeker hands their paths on; the runner follows them.
#ifndef VUD_SEEK_SHORTCUTS_H_
#define VUD_SEEK_SHORTCUTS_H_

#include <string>

namespace vud {

// Where a shortcut form leads ("..\\.." for "..."), or null for a fragment;
// only the whole argument counts.
const char* ShortcutPath(const char* argument);

// True when `path` is where some shortcut form leads.
bool IsShortcutPath(const std::string& path);

}  // namespace vud

#endif  // VUD_SEEK_SHORTCUTS_H_
