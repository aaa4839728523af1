# bash completion for zelwipe                                     -*- shell-script -*-
# Commands, options, their fixed values, and for erase the disks of `zelwipe list --json`
# (without the disk that holds the running system, which zelwipe refuses) and image files.

# The device paths of the disks that may be erased, one a line. Reads the JSON list without a
# JSON tool: every object has "path" before "system_disk", and no text can contain `"path":`
# unescaped, so the two keys pair up in order.
_zelwipe_disks()
{
    "$1" list --json 2>/dev/null | awk '
        { text = text $0 "\n" }
        END {
            while (match(text, /"(path|system_disk)": *("([^"\\]|\\.)*"|true|false)/)) {
                token = substr(text, RSTART, RLENGTH)
                text = substr(text, RSTART + RLENGTH)
                if (token ~ /^"path"/) {
                    sub(/^"path": *"/, "", token)
                    sub(/"$/, "", token)
                    path = token
                } else if (path != "") {
                    if (token ~ /false$/)
                        print path
                    path = ""
                }
            }
        }'
}

_zelwipe()
{
    local cur prev words cword split
    _init_completion -s || return

    local commands="list erase sanitize verify-report help"
    local schemes="custom dod vsitr schneier gutmann dsx"
    local custom_options="--mode --passes --text --signature --signature-at-end --sector-number"
    local erase_options="--scheme --log --yes --all --include-loop --clock --transfer --sector-size --progress --generator --verify --report --operator --sign-key --hpa --help --"
    local sanitize_options="--action --yes --confirm-security-erase --report --operator --sign-key --help --"

    # Values of the options that take one.
    case $prev in
        --scheme)
            COMPREPLY=($(compgen -W "$schemes" -- "$cur"))
            return
            ;;
        --mode)
            COMPREPLY=($(compgen -W "ones zeros random text" -- "$cur"))
            return
            ;;
        --progress)
            COMPREPLY=($(compgen -W "auto bar lines none json" -- "$cur"))
            return
            ;;
        --sector-size)
            COMPREPLY=($(compgen -W "512 4096" -- "$cur"))
            return
            ;;
        --transfer)
            COMPREPLY=($(compgen -W "sector 64K 256K 1M 4M 16M 64M" -- "$cur"))
            return
            ;;
        --generator)
            COMPREPLY=($(compgen -W "default fast" -- "$cur"))
            return
            ;;
        --verify)
            COMPREPLY=($(compgen -W "off last all sample" -- "$cur"))
            return
            ;;
        --report)
            COMPREPLY=($(compgen -W "none" -- "$cur"))
            _filedir -d
            return
            ;;
        --log | --sign-key | --public-key)
            _filedir
            return
            ;;
        --action)
            COMPREPLY=($(compgen -W "crypto block overwrite format-crypto format-user-data ata-security-erase" -- "$cur"))
            return
            ;;
        --hpa)
            COMPREPLY=($(compgen -W "restore" -- "$cur"))
            return
            ;;
        --operator)
            return
            ;;
        --passes | --text | --signature | --clock)
            return
            ;;
    esac
    $split && return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    case ${words[1]} in
        list)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            ;;
        verify-report)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--public-key --help" -- "$cur"))
            else
                _filedir json
            fi
            ;;
        erase)
            # What is already on the line: the scheme (custom options belong to custom only)
            # and a "--" that ends the options.
            local i scheme="" after_dashes=false
            for ((i = 2; i < cword; i++)); do
                case ${words[i]} in
                    --) after_dashes=true ;;
                    --scheme) scheme=${words[i + 1]-} ;;
                esac
            done
            if ! $after_dashes && [[ $cur == -* ]]; then
                local options=$erase_options
                [[ -z $scheme || $scheme == custom ]] && options="$options $custom_options"
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                return
            fi
            # TARGET: a disk of the list, or an image file. Other device nodes (partitions,
            # the system disk) are no target, so of the file names only folders and regular
            # files stay.
            local disks file
            disks=$(_zelwipe_disks "${words[0]}")
            _filedir
            local -a files=("${COMPREPLY[@]}")
            COMPREPLY=()
            for file in "${files[@]}"; do
                [[ -b $file || -c $file ]] || COMPREPLY+=("$file")
            done
            COMPREPLY+=($(compgen -W "$disks" -- "$cur"))
            ;;
        sanitize)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$sanitize_options" -- "$cur"))
                return
            fi
            COMPREPLY=($(compgen -W "$(_zelwipe_disks "${words[0]}")" -- "$cur"))
            ;;
    esac
} &&
    complete -F _zelwipe zelwipe

# ex: filetype=sh
