// The shell code that sets up the `vud` command: a function that has
// vud-handoff run its arguments as jev.exe would and changes to the
// directory that the run's hand-off script moves to; and completion of
// options and index paths.
#ifndef VUD_SHELL_INIT_SCRIPTS_H_
#define VUD_SHELL_INIT_SCRIPTS_H_

#include <string>

namespace vud {

enum class Shell { kBash, kZsh, kFish };

// "bash", "zsh" or "fish"; false for any other name.
bool ShellOfName(const std::string& name, Shell* shell);

// The set-up for `shell`, calling vud-handoff by the absolute host path
// given; the jev.exe beside it is the one that runs.
std::string InitScript(Shell shell, const std::string& handoff_path);

// One word for a POSIX shell or for fish that stands for `text` exactly.
std::string QuoteForPosixShell(const std::string& text);
std::string QuoteForFish(const std::string& text);

}  // namespace vud

#endif  // VUD_SHELL_INIT_SCRIPTS_H_
