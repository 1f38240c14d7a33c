// What the `vud` function makes of its arguments before a run of jev.exe
// sees them: a path of the host is a cd there, and a fragment loses the "/"
// that a shell's completion of a directory leaves at its end.
#ifndef VUD_SHELL_FUNCTION_ARGS_H_
#define VUD_SHELL_FUNCTION_ARGS_H_

#include <string>
#include <vector>

#include "platform/host.h"

namespace vud {

// The path that the shell's cd is to be given, when the arguments ask for
// a cd rather than a search: the first begins with "/", "~", "./" or "../",
// the host has something of that name (whether it is a directory is for
// cd to say), and no argument is an option of the program, since options
// win. It is given as typed, but with "./" in front of a "~", so that
// neither CDPATH nor a home directory stands in for the name checked.
// Empty when the arguments ask for no such cd.
std::string HostPathToEnter(Host* host, const std::vector<std::string>& args);

// A fragment without the "/" at its end; a "\" there stays, since it asks
// for a directory below. An argument that begins with "/" is no fragment
// and stays as it is.
std::string WithoutTrailingSlash(std::string fragment);

}  // namespace vud

#endif  // VUD_SHELL_FUNCTION_ARGS_H_
