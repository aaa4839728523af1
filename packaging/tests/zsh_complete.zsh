#!/bin/zsh -f
# The matches zsh's completion offers at the end of LINE, one a line, with the completion
# functions of FPATH_DIR first on the function path: an interactive zsh on a terminal of its
# own (zpty) gets LINE and a key bound to a widget that completes and then prints a marker.
#   zsh_complete.zsh FPATH_DIR LINE
zmodload zsh/zpty
zpty z zsh -f -i
# Waits for the text `mark` in the shell's output (the marks are written split in two in the
# commands, so that the shell's echo of a command never matches; no < or >, which patterns
# would read as number ranges).
expect() {
  local out
  zpty -r z out "*$1*" || { print -u2 "zsh_complete: no '$1' from the shell"; exit 2; }
  REPLY=$out
}
zpty -w z "PS1='@@PR''OMPT@@'; RPS1=''; PROMPT_EOL_MARK=''"
expect '@@PROMPT@@'
run() {
  zpty -w z "$1"
  expect '@@PROMPT@@'
}
run "fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D; unsetopt auto_list auto_menu list_beep beep"
# Every match offered passes compadd: print it after a marker, then add it as usual.
run 'compadd() { local -a h; builtin compadd -A h "$@"; print -r -- ${h/#/"@""@"}; builtin compadd "$@"; }'
run 'zle -C zel-complete complete-word _main_complete; zel-capture() { zle zel-complete; print -r -- "@@DO""NE@@"; BUFFER=; }; zle -N zel-capture; bindkey "^T" zel-capture'
zpty -w -n z "$2"$'\x14'
expect '@@DONE@@'
zpty -d z
print -r -- "${REPLY%%@@DONE@@*}" | tr -d '\r' | grep -ao '@@[^ ]*' | sed 's/^@@//' | LC_ALL=C sort -u
