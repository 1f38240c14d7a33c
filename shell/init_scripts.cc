#include "shell/init_scripts.h"

#include <cctype>
#include <string>
#include <vector>

namespace vud {

namespace {

// @HANDOFF@ stands for the quoted path of vud-handoff, @CD@ for the shell's
// own cd, past any function or alias of that name.
//
// The function hands all its arguments to one run of vud-handoff, which runs
// them as jev.exe would and prints the directory to change to, if any. The
// run's own output goes to descriptor 3, the function's standard output, so
// that the command substitution captures the directory alone; a single
// command there, which the shell runs without another fork. ksh93 has no
// local in such a function, and a typeset there is global: the one variable
// is unset again at once, and the positional parameters, which every POSIX
// shell keeps per function, hold the rest.
const char kPosixFunction[] = R"script(# vud: go to the directory whose path holds a fragment (vud-handoff init)
vud() {
  if [ "$#" -gt 0 ] && [ "$1" = - ]; then @CD@ -; return; fi
  { _vud_target=$(@HANDOFF@ go --console-fd 3 -- "$@"); } 3>&1 ||
    { set -- "$?"; unset _vud_target; return "$1"; }
  set -- "$_vud_target"
  unset _vud_target
  if [ -n "$1" ]; then @CD@ -- "$1"; fi
}
)script";

// bash runs a command substitution by parsing its text afresh in the child
// it forks, and waits for its output as well as its end: some 30 page
// faults and a wake-up more a call, 0.4 ms on 15 cores. There the
// directory comes back through a pipe that the shell holds both ends of,
// made on the first call by a process substitution that opens it, and
// kept; vud-handoff writes it one line, the directory or nothing, after
// every run, taking out first what an interrupted run left unread, and the
// function reads that line (waiting a few seconds at most, should a
// function of the same shell run at once in the background have read it).
// A read with a time limit costs bash a select and two changes of the
// signal mask for every byte, more than all the rest of the function: the
// run has ended, so its line is there whole, and only when nothing at all
// is there does the read wait, with the limit.
// The descriptor's number is the one variable that the set-up keeps.
const char kBashFunction[] = R"script(# vud: go to the directory whose path holds a fragment (vud-handoff init)
vud() {
  if [ "$#" -gt 0 ] && [ "$1" = - ]; then builtin cd -; return; fi
  [[ -p /dev/fd/${_vud_pipe_fd:-none} ]] || exec {_vud_pipe_fd}<> <(:) || return
  @HANDOFF@ go --target-fd "$_vud_pipe_fd" -- "$@" || return
  local _vud_target
  if read -t 0 -u "$_vud_pipe_fd"; then
    IFS= read -r -u "$_vud_pipe_fd" _vud_target
  else
    IFS= read -r -t 3 -u "$_vud_pipe_fd" _vud_target
  fi || return 3
  if [ -n "$_vud_target" ]; then builtin cd -- "$_vud_target"; fi
}
)script";

// The words before the cursor are read as bash reads them, quotes and
// backslashes taken off: only the first argument is completed, or the one
// after -i. Inside an open quote readline replaces what follows the quote,
// so the candidates are given as they stand inside that quote. The host
// directories that a fragment reaches do not begin with it, so several of
// them share no prefix with it: readline would put their common start in
// its place. An extra reply that begins differently keeps the word as typed
// while the candidates are listed.
const char kBashCompletion[] = R"script(_vud_complete() {
  local line=${COMP_LINE:0:COMP_POINT} raw= word= quote= c i words=0 first=
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -z $quote && $c == [[:blank:]] ]]; then
      [[ -n $raw ]] && ((++words == 2)) && first=$word
      raw= word=
      continue
    fi
    raw+=$c
    if [[ -n $quote && $c == "$quote" ]]; then
      quote=
    elif [[ $c == \\ && $quote != \' && -n ${line:i+1:1} ]] &&
         [[ -z $quote || ${line:i+1:1} == [\\\"\$\`] ]]; then
      ((i++))
      raw+=${line:i:1}
      word+=${line:i:1}
    elif [[ -z $quote && $c == [\'\"] ]]; then
      quote=$c
    else
      word+=$c
    fi
  done
  COMPREPLY=()
  ((words == 1)) || { ((words == 2)) && [[ $first == -i ]]; } || return 0
  [[ -z $quote || $raw == "$quote"* ]] || return 0
  local -a found
  mapfile -t found < <(@HANDOFF@ complete -- "$word" 2>/dev/null)
  local candidate quoted head= typed=$raw
  if [[ -n $quote ]]; then
    typed=${raw:1}
    for candidate in "${found[@]}"; do
      quoted=
      for ((i = 0; i < ${#candidate}; i++)); do
        c=${candidate:i:1}
        if [[ $quote == \' && $c == \' ]]; then quoted+="'\\''"
        elif [[ $quote == \" && $c == [\\\"\$\`] ]]; then quoted+="\\$c"
        else quoted+=$c; fi
      done
      COMPREPLY+=("$quoted")
    done
  else
    if [[ $raw == *[:=]* && $COMP_WORDBREAKS == *[:=]* ]]; then head=${raw%"${raw##*[:=]}"}; fi
    for candidate in "${found[@]}"; do
      printf -v quoted '%q' "$candidate"
      COMPREPLY+=("${quoted#"$head"}")
    done
  fi
  local all_begin_with_word=1
  for candidate in "${COMPREPLY[@]}"; do
    [[ $candidate == "$typed"* ]] || all_begin_with_word=
  done
  if ((${#COMPREPLY[@]} > 1)) && [[ -z $all_begin_with_word ]]; then
    if [[ -z $quote && $raw == \\* ]]; then COMPREPLY+=("''$raw"); else COMPREPLY+=("$typed"); fi
  fi
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *: ]]; then compopt -o nospace; fi
  return 0
}
complete -F _vud_complete vud
)script";

// The options and the function's words begin with the word typed and
// complete as any word does; the directories that a fragment reaches do
// not: with several, the word stays as typed and they are listed.
const char kZshCompletion[] = R"script(_vud() {
  (( CURRENT == 2 )) || { (( CURRENT == 3 )) && [[ $words[2] == -i ]] } ||
    return 1
  local -a vud_found
  local vud_word=${(Q)PREFIX}
  vud_found=("${(@f)$(@HANDOFF@ complete -- "$vud_word" 2>/dev/null)}")
  vud_found=(${vud_found:#})
  (( $#vud_found )) || return 1
  if [[ -z $vud_word || $vud_word == /* || $vud_found[1] == -* ]]; then
    compadd -U -S '' -- ${(M)vud_found:#*:}
    compadd -U -- ${vud_found:#*:}
    return 0
  fi
  if (( $#vud_found > 1 )); then
    compstate[insert]=''
    compstate[list]=list
  fi
  compadd -U -- "${vud_found[@]}"
}
if (( $+functions[compdef] )); then compdef _vud vud; fi
)script";

// A command substitution of fish hands no descriptor of the function but
// standard error to the command: there the run's output comes first and the
// directory last, on a line of its own, and the function prints the rest.
// The options and the bare call never move the shell: they run uncaptured,
// so that a rescan shows its progress as it goes (a word that begins with
// "/" and names something on the host may be a path to go to: it is
// captured). The move goes through the cd function, which keeps the
// history that `cd -` (and `vud -`) goes back in.
const char kFishScript[] = R"script(# vud: go to the directory whose path holds a fragment (vud-handoff init)
function vud --description 'Go to the directory whose path holds a fragment'
    if test "$argv[1]" = -
        cd -
        return
    end
    if test (count $argv) -eq 0
        or begin; string match -q -- '/*' $argv[1]; and not test -e $argv[1]; end
        @HANDOFF@ go -- $argv
        return
    end
    set -l vud_lines (@HANDOFF@ go --target-line -- $argv)
    set -l vud_status $status
    set -q vud_lines[2]; and printf '%s\n' $vud_lines[1..-2]
    test $vud_status -eq 0; or return $vud_status
    if test -n "$vud_lines[-1]"
        cd -- $vud_lines[-1]
    end
end
function __vud_complete
    set -l vud_words (commandline -opc)
    if set -q vud_words[3]; or begin; set -q vud_words[2]; and test "$vud_words[2]" != -i; end
        return
    end
    @HANDOFF@ complete -- (commandline -ct | string unescape) 2>/dev/null
end
complete -c vud -f
complete -c vud -f -a '(__vud_complete)'
)script";

// tcsh has no functions and no local variables, and its command
// substitution drops empty lines and sees no other descriptor. So the alias
// keeps what it needs in four variables that it unsets again, keeping the
// status past them (the words get an empty one after them, so that a first
// word is always there: tcsh substitutes a whole line before it runs any
// part of it, so a variable that may be unset is read inside an eval);
// vud-handoff gives the run's output as one escaped line, which printf
// gives back byte for byte, and the directory on a second; each line begins
// with ":", so that neither is ever empty. The options run uncaptured, so
// that a rescan shows its progress (a word that begins with "/" and names
// something on the host may be a path to go to: it is captured); "-" is
// tcsh's cd -. In the substitution, which sits in double quotes, vud-handoff
// is named through a variable that holds its quoted path: quotes in the
// line would end the double quotes, and the value is parsed afresh there;
// the arguments come as !*:q, which keeps each word whole there. The
// substitution is parsed afresh, so that history would be expanded in the
// arguments a second time: it runs with no history character (histchars
// empty, then as it was). Elsewhere !* gives them as any command line does.
const char kTcshAlias[] =
    "set __vud_h = @QUOTED_HANDOFF@ ; set __vud = ( !* '' ) ; "
    "set __vud_m = jump ; "
    "if ( \"$__vud[1]\" =~ \"/*\" ) set __vud_m = live ; "
    "if ( $__vud_m == live && -e \"$__vud[1]\" ) set __vud_m = jump ; "
    "if ( \"$__vud[1]\" == \"-\" ) set __vud_m = back ; "
    "if ( $?histchars ) eval 'set __vud_c = ( $histchars:q )' ; "
    "set histchars = '' ; "
    "if ( $__vud_m == jump ) "
    "set __vud = ( \"`$__vud_h go --escaped-console -- !*:q`\" ) ; "
    "if ( $__vud_m == jump ) set __vud = ( $status $__vud:q : : ) ; "
    "if ( $?__vud_c ) eval 'set histchars = ( $__vud_c:q )' ; "
    "if ( ! $?__vud_c ) unset histchars ; "
    "if ( $__vud_m == live ) @HANDOFF@ go -- !* ; "
    "if ( $__vud_m == live ) set __vud = ( $status : : ) ; "
    "if ( $__vud_m == back ) chdir - ; "
    "if ( $__vud_m == back ) set __vud = ( $status : : ) ; "
    "if ( \"$__vud[2]\" =~ \":?*\" ) \\printf %b \"$__vud[2]:s/://\" ; "
    "if ( $__vud[1] == 0 && \"$__vud[3]\" =~ \":?*\" ) "
    "chdir \"$__vud[3]:s/://\" ; "
    "if ( $__vud[1] == 0 && \"$__vud[3]\" =~ \":?*\" ) set __vud[1] = $status ; "
    "eval \"unset __vud __vud_m __vud_h __vud_c ; set status = $__vud[1]\"";

// The list of a completion: what vud-handoff gives for the last word of the
// line that tcsh hands it, as index lines, since tcsh keeps only those that
// begin with the word. The word after -i too; later words get nothing, not
// even file names.
const char kTcshCompletion[] =
    "p@1@`@HANDOFF@ complete --index-lines --line \"$COMMAND_LINE\"`@";
const char kTcshAfterPickCompletion[] =
    "n@-i@`@HANDOFF@ complete --index-lines --line \"$COMMAND_LINE\"`@";
const char kTcshNoMoreCompletion[] = "p@2-@( )@";

// elvish: the run's output goes to descriptor 3, the function's own output,
// and the directory through a pipe. An exception of the run ends the
// function as elvish reports any command that fails. eval keeps the names
// of this code to itself; edit:add-var puts `vud` alone in the REPL. Its
// completion keeps only the candidates that begin with the word typed, so
// a fragment completes to index lines.
const char kElvishScript[] = R"script(# vud: go to the directory whose path holds a fragment (vud-handoff init)
use file
use str
var handoff = (external @HANDOFF@)
fn vud {|@args|
  var pipe = (file:pipe)
  var target = ''
  try {
    try {
      $handoff go --console-fd 3 -- $@args 3>&1 >$pipe
    } finally {
      file:close $pipe[w]
    }
    set target = (slurp <$pipe)
  } finally {
    file:close $pipe[r]
  }
  if (not-eq $target '') {
    cd (str:trim-suffix $target "\n")
  }
}
edit:add-var vud~ $vud~
set edit:completion:arg-completer[vud] = {|@words|
  if (or (== (count $words) 2) (and (== (count $words) 3) (eq $words[1] -i))) {
    $handoff complete --index-lines -- $words[-1] 2>/dev/null
  }
}
)script";

// xonsh: a callable alias. The run's output goes to a copy of the alias's
// own output descriptor, the directory through a pipe; the move and `vud -`
// go through xonsh's own cd. Everything is defined inside one function,
// which is then deleted, so that only the alias and the completer remain.
const char kXonshScript[] = R"script(# vud: go to the directory whose path holds a fragment (vud-handoff init)
def __vud_set_up(handoff):
    import os
    import re
    import subprocess
    import sys
    from xonsh.completers.completer import add_one_completer
    from xonsh.completers.tools import (RichCompletion,
                                        contextual_command_completer_for)
    from xonsh.dirstack import cd

    def change_to(directory, stderr):
        _, error, status = cd([directory])
        if error:
            print(error, end='', file=stderr)
        return status

    def vud(args, stdin=None, stdout=None, stderr=None):
        stdout = stdout or sys.stdout
        stderr = stderr or sys.stderr
        if args[:1] == ['-']:
            return change_to('-', stderr)
        stdout.flush()
        console = os.dup(stdout.fileno())
        try:
            run = subprocess.run(
                [handoff, 'go', '--console-fd', str(console), '--', *args],
                stdout=subprocess.PIPE, pass_fds=(console,))
        finally:
            os.close(console)
        if run.returncode != 0 or not run.stdout:
            return run.returncode
        return change_to(os.fsdecode(run.stdout[:-1]), stderr)

    # A candidate as one argument of a command line: as it is when that is
    # safe, otherwise as a Python value, which xonsh takes exactly.
    def as_argument(candidate):
        if re.fullmatch(r'[-\w\\.,:+=%/]+', candidate):
            return candidate
        return '@(' + repr(candidate) + ')'

    # Only the first argument is completed, or the one after -i, and never
    # as a file name.
    @contextual_command_completer_for('vud')
    def complete(context):
        after_pick = (context.arg_index == 2 and
                      context.args[1].value == '-i')
        if context.arg_index != 1 and not after_pick:
            raise StopIteration
        found = subprocess.run([handoff, 'complete', '--', context.prefix],
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout
        candidates = os.fsdecode(found).split('\n')[:-1]
        if not candidates:
            raise StopIteration
        return {RichCompletion(as_argument(candidate), display=candidate,
                               prefix_len=len(context.raw_prefix))
                for candidate in candidates}

    aliases['vud'] = vud
    add_one_completer('vud', complete, 'start')


__vud_set_up(@HANDOFF@)
del __vud_set_up
)script";

// Puts the quoted path of vud-handoff in for every "@HANDOFF@" and the cd
// command for every "@CD@".
std::string Fill(const std::string& text, const std::string& handoff,
                 const std::string& cd) {
  static const char kHandOff[] = "@HANDOFF@";
  static const char kCd[] = "@CD@";
  std::string filled;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, sizeof kHandOff - 1, kHandOff) == 0) {
      filled += handoff;
      at += sizeof kHandOff - 1;
    } else if (text.compare(at, sizeof kCd - 1, kCd) == 0) {
      filled += cd;
      at += sizeof kCd - 1;
    } else {
      filled += text[at++];
    }
  }
  return filled;
}

// Every `placeholder` in `text` replaced by `value`.
std::string Replace(std::string text, const std::string& placeholder,
                    const std::string& value) {
  for (size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos;
       at += value.size())
    text.replace(at, placeholder.size(), value);
  return text;
}

// The definitions of tcsh, one line each, for `eval "`...`"`, which joins
// the lines with blanks. `path` is the path of vud-handoff; where no "!"
// starts a history reference, the quotes of POSIX shells quote it.
std::string TcshScript(const std::string& path) {
  const std::string handoff = QuoteForTcsh(path);
  std::string alias =
      Replace(Fill(kTcshAlias, handoff, ""), "@QUOTED_HANDOFF@",
              QuoteForTcsh(QuoteForPosixShell(path)));
  return "alias vud " + QuoteForTcsh(alias) + " ;\n" + "complete vud " +
         QuoteForTcsh(Fill(kTcshCompletion, handoff, "")) + " " +
         QuoteForTcsh(Fill(kTcshAfterPickCompletion, handoff, "")) + " " +
         QuoteForTcsh(kTcshNoMoreCompletion) + " ;\n";
}

struct ShellName {
  const char* name;
  Shell shell;
};

constexpr ShellName kShellNames[] = {
    {"bash", Shell::kBash},     {"zsh", Shell::kZsh},
    {"fish", Shell::kFish},     {"posix", Shell::kPosix},
    {"sh", Shell::kPosix},      {"dash", Shell::kPosix},
    {"ksh", Shell::kPosix},     {"ksh93", Shell::kPosix},
    {"mksh", Shell::kPosix},    {"yash", Shell::kPosix},
    {"tcsh", Shell::kTcsh},     {"elvish", Shell::kElvish},
    {"xonsh", Shell::kXonsh},
};

// Where `make install` puts vud-handoff, as the start-up lines name it.
constexpr char kDefaultHandOff[] = "~/.local/bin/vud-handoff";

}  // namespace

bool ShellOfName(const std::string& name, Shell* shell) {
  for (const ShellName& known : kShellNames) {
    if (name != known.name) continue;
    *shell = known.shell;
    return true;
  }
  return false;
}

const char* ShellNames() {
  return "bash, zsh, fish, posix (sh, dash, ksh, ksh93, mksh, yash), tcsh, "
         "elvish and xonsh";
}

const std::vector<StartUpLine>& StartUpLines() {
  static const std::vector<StartUpLine> lines = {
      {Shell::kBash, "bash", "~/.bashrc",
       "eval \"$(~/.local/bin/vud-handoff init bash)\""},
      {Shell::kZsh, "zsh", "~/.zshrc (after compinit)",
       "eval \"$(~/.local/bin/vud-handoff init zsh)\""},
      {Shell::kFish, "fish", "~/.config/fish/config.fish",
       "~/.local/bin/vud-handoff init fish | source"},
      {Shell::kPosix, "dash, ksh93, mksh, yash",
       "the file that $ENV names (dash), ~/.kshrc, ~/.mkshrc or ~/.yashrc",
       "eval \"$(~/.local/bin/vud-handoff init posix)\""},
      {Shell::kTcsh, "tcsh", "~/.tcshrc",
       "eval \"`~/.local/bin/vud-handoff init tcsh`\""},
      {Shell::kElvish, "elvish", "~/.config/elvish/rc.elv",
       "eval (~/.local/bin/vud-handoff init elvish | slurp)"},
      {Shell::kXonsh, "xonsh", "~/.xonshrc",
       "execx($(~/.local/bin/vud-handoff init xonsh), 'exec', "
       "__xonsh__.ctx, filename='vud')"},
  };
  return lines;
}

namespace {

// A path that every shell takes as it stands.
bool IsPlainWord(const std::string& text) {
  for (unsigned char c : text)
    if (!std::isalnum(c) &&
        std::string("/._+-,:@%").find(static_cast<char>(c)) == std::string::npos)
      return false;
  return !text.empty();
}

std::string QuoteFor(Shell shell, const std::string& path) {
  switch (shell) {
    case Shell::kFish: return QuoteForFish(path);
    case Shell::kTcsh: return QuoteForTcsh(path);
    case Shell::kElvish: return QuoteForElvish(path);
    case Shell::kXonsh: return "@(" + QuoteForPython(path) + ")";
    default: return QuoteForPosixShell(path);
  }
}

}  // namespace

std::string StartUpLineFor(const StartUpLine& line,
                           const std::string& handoff_path,
                           const std::string& home) {
  std::string word = handoff_path;
  const std::string below = home.empty() || home == "/" ? "" : home + "/";
  if (!below.empty() && handoff_path.compare(0, below.size(), below) == 0 &&
      IsPlainWord(handoff_path.substr(below.size())))
    word = "~/" + handoff_path.substr(below.size());
  else if (!IsPlainWord(handoff_path))
    word = QuoteFor(line.shell, handoff_path);
  return Replace(line.line, kDefaultHandOff, word);
}

namespace {

// One single-quoted word of a shell's language: each byte as
// `Spelled` writes it, between the quotes `open` and "'".
template <typename Spelled>
std::string SingleQuoted(const std::string& text, const char* open,
                         Spelled spelled) {
  std::string quoted = open;
  for (char c : text) quoted += spelled(static_cast<unsigned char>(c));
  return quoted + "'";
}

std::string Byte(unsigned char c) { return std::string(1, static_cast<char>(c)); }

}  // namespace

std::string QuoteForPosixShell(const std::string& text) {
  return SingleQuoted(text, "'", [](unsigned char c) {
    return c == '\'' ? std::string("'\\''") : Byte(c);
  });
}

std::string QuoteForFish(const std::string& text) {
  return SingleQuoted(text, "'", [](unsigned char c) {
    return c == '\'' || c == '\\' ? "\\" + Byte(c) : Byte(c);
  });
}

// Python reads a bytes literal as the very bytes of the path.
std::string QuoteForPython(const std::string& text) {
  return SingleQuoted(text, "b'", [](unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') return Byte(c);
    return std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  });
}

std::string QuoteForElvish(const std::string& text) {
  return SingleQuoted(text, "'", [](unsigned char c) {
    return c == '\'' ? std::string("''") : Byte(c);
  });
}

// Inside single quotes tcsh takes every byte as it is but "!", which starts
// a history reference even there, and a line feed, which ends the line.
std::string QuoteForTcsh(const std::string& text) {
  return SingleQuoted(text, "'", [](unsigned char c) {
    if (c == '\'') return std::string("'\\''");
    if (c == '!') return std::string("\\!");
    return Byte(c);
  });
}

std::string EscapeForPrintf(const std::string& text) {
  std::string escaped;
  for (unsigned char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      escaped += static_cast<char>(c);
    } else {
      escaped += "\\0";
      escaped += static_cast<char>('0' + (c >> 6));
      escaped += static_cast<char>('0' + ((c >> 3) & 7));
      escaped += static_cast<char>('0' + (c & 7));
    }
  }
  return escaped;
}

std::string InitScript(Shell shell, const std::string& handoff_path) {
  switch (shell) {
    case Shell::kBash:
      return Fill(std::string(kBashFunction) + kBashCompletion,
                  QuoteForPosixShell(handoff_path), "builtin cd");
    case Shell::kZsh:
      return Fill(std::string(kPosixFunction) + kZshCompletion,
                  QuoteForPosixShell(handoff_path), "builtin cd");
    case Shell::kPosix:
      return Fill(kPosixFunction, QuoteForPosixShell(handoff_path), "command cd");
    case Shell::kFish:
      return Fill(kFishScript, QuoteForFish(handoff_path), "");
    case Shell::kTcsh:
      if (handoff_path.find('\n') != std::string::npos) return "";
      return TcshScript(handoff_path);
    case Shell::kElvish:
      return Fill(kElvishScript, QuoteForElvish(handoff_path), "");
    case Shell::kXonsh:
      return Fill(kXonshScript, QuoteForPython(handoff_path), "");
  }
  return "";
}

}  // namespace vud
