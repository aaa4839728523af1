#!/bin/bash
# Checks an installed tree (made by install_tree.sh) in one respect:
#   check_installed.sh CHECK VERSION DESTDIR PREFIX [DESTDIR PREFIX ...]
# CHECK is one of programs, desktop_entry, metainfo, polkit_policy, man_pages, completions,
# icons. The first DESTDIR/PREFIX pair is the main tree; checks whose result depends on the
# prefix run on every pair. ZEL_SOURCE_DIR and ZEL_BUILD_DIR name the source and build trees.
set -euo pipefail
check=$1 version=$2
shift 2
destdirs=() prefixes=()
while (($# >= 2)); do
    destdirs+=("$(realpath -m "$1")")
    prefixes+=("$2")
    shift 2
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || {
        echo "FAIL: $1 is missing (tools/bootstrap installs it)" >&2
        exit 1
    }
}

# Every command and option ("--word") of zelwipe as its own help shows them: the help of the
# program and of each command (a command is "zelwipe WORD" in the usage lines, or a word
# alone at the start of a line below "Subcommands:").
help_commands() {
    "$1" --help | awk '
        /^[[:space:]]+zelwipe [a-z][a-z-]*/ { print $2 }
        /^[A-Za-z ]*[Ss]ubcommands:/ { list = 1; next }
        list && /^[a-z][a-z-]*[[:space:]]*$/ { print $1 }' | LC_ALL=C sort -u
}
help_options() {
    local command
    {
        "$1" --help
        for command in $(help_commands "$1"); do
            "$1" "$command" --help || true
        done
    } 2>/dev/null | grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' | sed 's/^[^-]*//' |
        LC_ALL=C sort -u
}

source "$here/checks_tree.sh"
source "$here/checks_completion.sh"

case $check in
    programs | desktop_entry | metainfo | polkit_policy | man_pages | completions | icons)
        "check_$check"
        ;;
    *)
        echo "unknown check '$check'" >&2
        exit 2
        ;;
esac
if [ $failures -ne 0 ]; then
    echo "$check: $failures failure(s)" >&2
    exit 1
fi
echo "$check: all good"
