#include "shell/init_scripts.h"

#include <cstring>
#include <utility>

namespace vud {

namespace {

// @DIR@, @JEV@ and @HANDOFF@ stand for the quoted directory of the
// programs, jev.exe and vud-handoff.
const char kPosixFunction[] = R"(# vud: go to the directory whose path holds a fragment (vud-handoff init)
vud() {
  PATH=@DIR@${PATH:+:"$PATH"} @JEV@ "$@" || return
  local vud_target
  vud_target=$(PATH=@DIR@${PATH:+:"$PATH"} @HANDOFF@) || return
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
  mapfile -t found < <(PATH=@DIR@${PATH:+:"$PATH"} @HANDOFF@ complete -- "$word" 2>/dev/null)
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
  vud_found=("${(@f)$(PATH=@DIR@${PATH:+:"$PATH"} @HANDOFF@ complete -- "${(Q)PREFIX}" 2>/dev/null)}")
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

const char kFishScript[] = R"(# vud: go to the directory whose path holds a fragment (vud-handoff init)
function vud --description 'Go to the directory whose path holds a fragment'
    set -lx PATH @DIR@ $PATH
    @JEV@ $argv; or return
    set -l vud_target (@HANDOFF@); or return
    if test -n "$vud_target"
        builtin cd -- $vud_target
    end
end
function __vud_complete
    set -lx PATH @DIR@ $PATH
    @HANDOFF@ complete -- (commandline -ct | string unescape) 2>/dev/null
end
complete -c vud -f -a '(__vud_complete)'
)";

// Puts the words for the placeholders in, in one pass, so that a word that
// happens to hold a placeholder's name stays as it is.
std::string Fill(const std::string& text, const std::string& dir,
                 const std::string& jev, const std::string& handoff) {
  const std::pair<const char*, const std::string*> words[] = {
      {"@DIR@", &dir}, {"@JEV@", &jev}, {"@HANDOFF@", &handoff}};
  std::string filled;
  for (size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [name, word] : words) {
      if (text.compare(at, std::strlen(name), name) != 0) continue;
      filled += *word;
      at += std::strlen(name);
      replaced = true;
      break;
    }
    if (!replaced) filled += text[at++];
  }
  return filled;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

std::string InitScript(Shell shell, const std::string& jev_path,
                       const std::string& handoff_path) {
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
  return Fill(script, quote(DirectoryOf(jev_path)), quote(jev_path),
              quote(handoff_path));
}

}  // namespace vud
