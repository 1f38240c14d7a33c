#include "shell/init_scripts.h"

namespace vud {

namespace {

// @HANDOFF@ stands for the quoted path of vud-handoff.
//
// The function hands all its arguments to one run of vud-handoff, which runs
// them as jev.exe would and prints the directory to change to, if any. The
// run's own output goes to descriptor 3, the function's standard output, so
// that the command substitution captures the directory alone.
const char kPosixFunction[] = R"(# vud: go to the directory whose path holds a fragment (vud-handoff init)
vud() {
  local vud_target
  { vud_target=$(@HANDOFF@ go --console-fd 3 -- "$@"); } 3>&1 || return
  if [ -n "$vud_target" ]; then builtin cd -- "$vud_target"; fi
}
)";

// Index paths hold the fragment anywhere, so several of them share no
// prefix with it: readline would put their common start in its place. An
// extra reply that begins differently keeps the word as typed while the
// candidates are listed.
const char kBashCompletion[] = R"(_vud_complete() {
  local raw=${COMP_LINE:0:COMP_POINT} word= candidate quoted i
  raw=${raw##*[[:blank:]]}
  case $raw in \'* | \"*) COMPREPLY=(); return 0 ;; esac
  for ((i = 0; i < ${#raw}; i++)); do
    [[ ${raw:i:1} == \\ ]] && ((i++))
    word+=${raw:i:1}
  done
  local -a found
  mapfile -t found < <(@HANDOFF@ complete -- "$word" 2>/dev/null)
  COMPREPLY=()
  local head=
  if [[ $raw == *[:=]* && $COMP_WORDBREAKS == *[:=]* ]]; then head=${raw%"${raw##*[:=]}"}; fi
  for candidate in "${found[@]}"; do
    printf -v quoted '%q' "$candidate"
    COMPREPLY+=("${quoted#"$head"}")
  done
  local all_begin_with_word=1
  for candidate in "${COMPREPLY[@]}"; do
    [[ $candidate == "$raw"* ]] || all_begin_with_word=
  done
  if ((${#COMPREPLY[@]} > 1)) && [[ -z $all_begin_with_word ]]; then
    if [[ $raw == \\* ]]; then COMPREPLY+=("''$raw"); else COMPREPLY+=("$raw"); fi
  fi
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *: ]]; then compopt -o nospace; fi
  return 0
}
complete -F _vud_complete vud
)";

const char kZshCompletion[] = R"(_vud() {
  local -a vud_found
  vud_found=("${(@f)$(@HANDOFF@ complete -- "${(Q)PREFIX}" 2>/dev/null)}")
  vud_found=(${vud_found:#})
  (( $#vud_found )) || return 1
  if [[ $vud_found[1] == /* ]]; then
    compadd -U -S '' -- ${(M)vud_found:#*:}
    compadd -U -- ${vud_found:#*:}
    return 0
  fi
  # Index paths hold the fragment anywhere: list them, keep the word typed.
  if (( $#vud_found > 1 )); then
    compstate[insert]=''
    compstate[list]=list
  fi
  compadd -U -- "${vud_found[@]}"
}
if (( $+functions[compdef] )); then compdef _vud vud; fi
)";

// A command substitution of fish hands no descriptor of the function but
// standard error to the command: there the run's output comes first and the
// directory last, on a line of its own, and the function prints the rest.
// The options and the bare call never move the shell: they run uncaptured,
// so that a rescan shows its progress as it goes.
const char kFishScript[] = R"(# vud: go to the directory whose path holds a fragment (vud-handoff init)
function vud --description 'Go to the directory whose path holds a fragment'
    if test (count $argv) -eq 0; or string match -q -- '/*' $argv[1]
        @HANDOFF@ go -- $argv
        return
    end
    set -l vud_lines (@HANDOFF@ go --target-line -- $argv)
    set -l vud_status $status
    set -q vud_lines[2]; and printf '%s\n' $vud_lines[1..-2]
    test $vud_status -eq 0; or return $vud_status
    if test -n "$vud_lines[-1]"
        builtin cd -- $vud_lines[-1]
    end
end
function __vud_complete
    @HANDOFF@ complete -- (commandline -ct | string unescape) 2>/dev/null
end
complete -c vud -f -a '(__vud_complete)'
)";

// Puts the quoted path in for every placeholder.
std::string Fill(const std::string& text, const std::string& handoff) {
  static const char kPlaceholder[] = "@HANDOFF@";
  std::string filled;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, sizeof kPlaceholder - 1, kPlaceholder) == 0) {
      filled += handoff;
      at += sizeof kPlaceholder - 1;
    } else {
      filled += text[at++];
    }
  }
  return filled;
}

}  // namespace

bool ShellOfName(const std::string& name, Shell* shell) {
  if (name == "bash") *shell = Shell::kBash;
  else if (name == "zsh") *shell = Shell::kZsh;
  else if (name == "fish") *shell = Shell::kFish;
  else return false;
  return true;
}

std::string QuoteForPosixShell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string QuoteForFish(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string InitScript(Shell shell, const std::string& handoff_path) {
  std::string script;
  switch (shell) {
    case Shell::kBash:
      script = std::string(kPosixFunction) + kBashCompletion;
      break;
    case Shell::kZsh:
      script = std::string(kPosixFunction) + kZshCompletion;
      break;
    case Shell::kFish:
      script = kFishScript;
      break;
  }
  auto quote = shell == Shell::kFish ? QuoteForFish : QuoteForPosixShell;
  return Fill(script, quote(handoff_path));
}

}  // namespace vud
