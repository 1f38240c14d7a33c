// The shell code that sets up the `vud` command: a function (an alias in
// tcsh) that has vud-handoff run its arguments as jev.exe would and changes
// to the directory that the run's hand-off script moves to; and, where the
// shell's completion can call a command, completion of options and of the
// directories that a fragment reaches.
#ifndef VUD_SHELL_INIT_SCRIPTS_H_
#define VUD_SHELL_INIT_SCRIPTS_H_

#include <string>
#include <vector>

namespace vud {

enum class Shell { kBash, kZsh, kFish, kPosix, kTcsh, kElvish, kXonsh };

// "bash", "zsh", "fish", "posix" (also by the name of a POSIX shell: sh,
// dash, ksh, ksh93, mksh, yash), "tcsh", "elvish" or "xonsh"; false for any
// other name.
bool ShellOfName(const std::string& name, Shell* shell);

// The names ShellOfName knows, for a message.
const char* ShellNames();

// The set-up for `shell`, calling vud-handoff by the absolute host path
// given; the jev.exe beside it is the one that runs. Empty when that path
// cannot be written in the shell's language (a line feed, for tcsh).
std::string InitScript(Shell shell, const std::string& handoff_path);

// The line that sets `vud` up, for the start-up file of each shell, with
// vud-handoff in the default place of `make install`.
struct StartUpLine {
  Shell shell;
  const char* shells;
  const char* file;
  const char* line;
};
const std::vector<StartUpLine>& StartUpLines();

// The same line for the vud-handoff at `handoff_path`: "~/" and the rest
// when it lies below `home`, quoted for the shell when it must be.
std::string StartUpLineFor(const StartUpLine& line,
                           const std::string& handoff_path,
                           const std::string& home);

// Text as printf %b gives it back byte for byte, on one line of printable
// characters: "\\" for a backslash, "\\n" for a line feed, "\\0" and three
// octal digits for any other byte outside " " to "~".
std::string EscapeForPrintf(const std::string& text);

// One word in each shell's language that stands for `text` exactly.
std::string QuoteForPosixShell(const std::string& text);
std::string QuoteForFish(const std::string& text);
std::string QuoteForTcsh(const std::string& text);  // no line feed in it
std::string QuoteForElvish(const std::string& text);
std::string QuoteForPython(const std::string& text);  // a bytes literal

}  // namespace vud

#endif  // VUD_SHELL_INIT_SCRIPTS_H_
