#!/bin/zsh -f
# The matches zsh's completion offers at the end of LINE, one a line, with the completion
# functions of FPATH_DIR first on the function path; an interactive zsh on a terminal of its
# own (zpty) is given LINE and a Tab.
#   zsh_complete.zsh FPATH_DIR LINE
zmodload zsh/zpty
zpty z zsh -f -i
# Sends a command line and waits until the shell has run it.
run() {
  local junk
  zpty -w z "$1; print -r -- '<<''SYNC>>'"
  zpty -r z junk '*<<SYNC>>*' || { print -u2 "no answer to: $1"; exit 2; }
}
run "PS1=''; PROMPT=''"
run "fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
# Every match offered passes compadd: print it after a marker, then add it as usual.
run 'compadd() { local -a h; builtin compadd -A h "$@"; print -r -- ${h/#/"<""<"}; builtin compadd "$@"; }'
# The keys go to the line editor in order: the completion has run before ^U (kill the whole
# line) and the end marker's command line are read. (^C would interrupt it at once.)
zpty -w -n z "$2"$'\t'$'\x15'
zpty -w z "print -r -- '<<''END>>'"
zpty -r z out '*<<END>>*' || { print -u2 "no completion answer"; exit 2; }
zpty -d z
print -r -- "$out" | tr -d '\r' | grep -ao '<<[^ ]*' | sed 's/^<<//' | grep -v 'END>>' | sort -u
