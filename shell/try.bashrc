# The trial shell of `make try`: `vud` set up from the scratch install whose
# programs are in $VUD_TRY_BIN; nothing of the user's own set-up is changed.
PS1='(vud try) \w\$ '
eval "$("$VUD_TRY_BIN/vud-handoff" init bash)"
PATH=$VUD_TRY_BIN:$PATH
[ -n "${VUD_DRIVES:-}" ] || cd ~
printf '%s\n' \
  'Try: vud PART (part of a directory name; again: next match; TAB: the matches)' \
  'Also: vud .. (up), vud - (back), vud /rescan (index anew), vud --help; exit to leave'
