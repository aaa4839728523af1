# The checks of the shell completions; sourced by check_installed.sh.

# A stand-in for zelwipe that lists made-up disks (one of them the system disk) as
# `list --json` does: an object a line ("lines"), or spread over lines with a text that looks
# like a key ("spread"); volume names and mount points with braces.
write_stub() {
    mkdir -p "$work/stub"
    cat >"$work/stub/zelwipe" <<'EOF'
#!/bin/sh
[ "$1 $2" = "list --json" ] || exit 2
if [ "${ZEL_STUB_LAYOUT:-lines}" = lines ]; then
cat <<'JSON'
[
  {"path": "/dev/zeltest-vda", "volumes": ["\\\\?\\Volume{0a1b}\\"], "mount_points": ["/"], "system_disk": true, "in_use": true},
  {"path": "/dev/zeltest-sdb", "volumes": ["\\\\?\\Volume{2c3d}\\"], "mount_points": ["/mnt/}{/"], "system_disk": false, "in_use": true},
  {"path": "/dev/zeltest-loop7", "volumes": [], "mount_points": [], "system_disk": false, "in_use": null}
]
JSON
else
cat <<'JSON'
[{"path":"/dev/zeltest-vda","volumes":["\\\\?\\Volume{0a1b}\\"],"system_disk":true},
 {
   "path": "/dev/zeltest-sdb",
   "model": "a \"path\": \"/dev/zeltest-fake\" b",
   "system_disk": false
 }, {"path":"/dev/zeltest-loop7","system_disk":false}]
JSON
fi
EOF
    chmod +x "$work/stub/zelwipe"
}

# bash: the completion function run on LINE as readline splits it (at blanks, with "=" a word
# of its own), with the framework of the bash-completion package loaded.
complete_bash() {
    bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        line=$2
        read -ra COMP_WORDS <<<"${line//=/ = }"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        _zelwipe zelwipe "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_file" "$1" | LC_ALL=C sort -u
}
# zsh: an interactive zsh given LINE and a Tab.
complete_zsh() {
    timeout 30 zsh -f "$here/zsh_complete.zsh" "$zsh_dir" "$1"
}

# name | stub layout | line ("_" stands for a trailing blank) | offered (all) | not offered
completion_cases='
commands        | lines  | zelwipe_e                          | erase |
top options     | lines  | zelwipe_--                         | --help --version | --scheme
list options    | lines  | zelwipe_list_--                    | --json --help | --scheme --yes
schemes         | lines  | zelwipe_erase_x_--scheme_          | custom dod vsitr schneier gutmann dsx |
scheme after =  | lines  | zelwipe_erase_x_--scheme=g         | gutmann | dod
modes           | lines  | zelwipe_erase_x_--mode_            | ones zeros random text |
progress        | lines  | zelwipe_erase_x_--progress_        | auto bar lines none |
generators      | lines  | zelwipe_erase_x_--generator_       | default fast |
sector sizes    | lines  | zelwipe_erase_x_--sector-size_     | 512 4096 |
transfer sizes  | lines  | zelwipe_erase_x_--transfer_s       | sector |
free value      | lines  | zelwipe_erase_x_--passes_          | | --yes image.img
no scheme yet   | lines  | zelwipe_erase_x_--                 | --scheme --mode --passes --text --signature --signature-at-end --sector-number --log --yes --clock --transfer --sector-size --progress --help | --json
custom scheme   | lines  | zelwipe_erase_x_--scheme_custom_-- | --mode --passes --yes |
other scheme    | lines  | zelwipe_erase_x_--scheme_dod_--    | --yes --log --progress | --mode --passes --text --signature --signature-at-end --sector-number
disks           | lines  | zelwipe_erase_/dev/zeltest-        | /dev/zeltest-sdb /dev/zeltest-loop7 | /dev/zeltest-vda
disks spread    | spread | zelwipe_erase_/dev/zeltest-        | /dev/zeltest-sdb /dev/zeltest-loop7 | /dev/zeltest-vda /dev/zeltest-fake
image file      | lines  | zelwipe_erase_--scheme_dod_ima     | image.img |
no device nodes | lines  | zelwipe_erase_/dev/nul             | | /dev/null
log file        | lines  | zelwipe_erase_x_--log_ima          | image.img |
after dashes    | lines  | zelwipe_erase_x_--_--              | | --yes --scheme
hpa             | lines  | zelwipe_erase_x_--hpa_             | restore |
actions         | lines  | zelwipe_sanitize_x_--action_       | crypto block overwrite format-crypto format-user-data ata-security-erase |
sanitize opts   | lines  | zelwipe_sanitize_x_--              | --action --yes --confirm-security-erase --report --operator --sign-key | --scheme --mode
sanitize disks  | lines  | zelwipe_sanitize_/dev/zeltest-     | /dev/zeltest-sdb /dev/zeltest-loop7 | /dev/zeltest-vda
'

check_completions() {
    need zsh
    [ -f /usr/share/bash-completion/bash_completion ] || {
        fail "bash-completion is not installed (tools/bootstrap installs it)"
        return
    }
    local tree=${destdirs[0]}${prefixes[0]}
    bash_file=$tree/share/bash-completion/completions/zelwipe
    zsh_dir=$tree/share/zsh/vendor-completions
    write_stub
    mkdir -p "$work/cwd/images"
    : >"$work/cwd/image.img"

    local shell name layout line offered absent got word
    for shell in bash zsh; do
        while IFS='|' read -r name layout line offered absent; do
            name=$(echo $name)
            [ -n "$name" ] || continue
            layout=$(echo $layout)
            line=$(echo $line | tr _ ' ')
            if ! got=$(cd "$work/cwd" && PATH=$work/stub:$PATH ZEL_STUB_LAYOUT=$layout \
                "complete_$shell" "$line"); then
                fail "$shell, $name: completing '$line' failed"
                continue
            fi
            for word in $offered; do
                grep -qxF -- "$word" <<<"$got" ||
                    fail "$shell, $name: '$line' does not offer $word (it offers: $(echo $got))"
            done
            for word in $absent; do
                if grep -qxF -- "$word" <<<"$got"; then
                    fail "$shell, $name: '$line' offers $word"
                fi
            done
        done <<<"$completion_cases"
    done

    # The real program's disk list: every disk in it is offered, except the system disks.
    # Only disks listed before and after the completion count (other tests attach loop
    # devices meanwhile).
    local before after
    for shell in bash zsh; do
        before=$("$tree/bin/zelwipe" list --json)
        got=$(cd "$work/cwd" && PATH=$tree/bin:$PATH "complete_$shell" "zelwipe erase /dev/") ||
            fail "$shell: completing 'zelwipe erase /dev/' failed"
        after=$("$tree/bin/zelwipe" list --json)
        python3 - "$shell" "$before" "$after" "$got" <<'EOF' || failures=$((failures + 1))
import json, sys
shell, before, after = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
offered = set(sys.argv[4].split("\n"))
def disks(listing):
    return {(d["path"], d["system_disk"]) for d in listing}
wrong = [(path, system) for path, system in disks(before) & disks(after)
         if (path in offered) == system]
for path, system in wrong:
    print(f"FAIL: {shell}: disk {path} is {'a system disk and offered' if system else 'not offered'}",
          file=sys.stderr)
sys.exit(1 if wrong else 0)
EOF
    done

    # Every command and option of zelwipe's help is offered somewhere.
    local all
    for shell in bash zsh; do
        all=$(cd "$work/cwd" &&
            for line in "zelwipe " "zelwipe --" "zelwipe list --" "zelwipe erase x --" \
                "zelwipe verify-report x --" "zelwipe sanitize x --"; do
                PATH=$tree/bin:$PATH "complete_$shell" "$line"
            done | LC_ALL=C sort -u) || fail "$shell: completing the commands and options failed"
        for word in $(help_commands "$tree/bin/zelwipe") $(help_options "$tree/bin/zelwipe"); do
            grep -qxF -- "$word" <<<"$all" ||
                fail "$shell: zelwipe --help names '$word', the completion does not offer it: add it in packaging/completions/"
        done
    done
}
