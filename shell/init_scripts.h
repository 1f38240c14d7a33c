// The shell code that sets up the `vud` command: a function that runs
// jev.exe with its arguments and, when that succeeded, changes to the
// directory that vud-handoff reads from the hand-off script; and completion
// of options and index paths.
#ifndef VUD_SHELL_INIT_SCRIPTS_H_
#define VUD_SHELL_INIT_SCRIPTS_H_

#include <string>

namespace vud {

enum class Shell { kBash, kZsh, kFish };

// "bash", "zsh" or "fish"; false for any other name.
bool ShellOfName(const std::string& name, Shell* shell);

// The set-up for `shell`, calling the programs by the absolute host paths
// given, with their directory first on PATH while they run, so that the
// hand-off script is placed and found beside that jev.exe.
std::string InitScript(Shell shell, const std::string& jev_path,
                       const std::string& handoff_path);

// One word for a POSIX shell or for fish that stands for `text` exactly.
std::string QuoteForPosixShell(const std::string& text);
std::string QuoteForFish(const std::string& text);

}  // namespace vud

#endif  // VUD_SHELL_INIT_SCRIPTS_H_
