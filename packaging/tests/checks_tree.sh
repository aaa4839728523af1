# The checks of the installed programs and data files; sourced by check_installed.sh.

# --- the programs -------------------------------------------------------------------------
check_programs() {
    need readelf
    local i
    for i in "${!destdirs[@]}"; do
        local tree=${destdirs[i]}${prefixes[i]}
        local out
        out=$("$tree/bin/zelwipe" --version) || fail "$tree/bin/zelwipe --version failed"
        [ "$out" = "zelwipe (ZEL Quillane) $version" ] ||
            fail "$tree/bin/zelwipe --version says '$out', the package is $version"

        "$tree/bin/zelwipe" list --json >"$work/list.json" ||
            fail "$tree/bin/zelwipe list --json failed"
        python3 - "$work/list.json" <<'EOF' || fail "$tree/bin/zelwipe list --json is no disk list"
import json, sys
disks = json.load(open(sys.argv[1]))
assert isinstance(disks, list), "not an array"
for d in disks:
    assert isinstance(d["path"], str) and d["path"].startswith("/"), d
    assert isinstance(d["system_disk"], bool), d
EOF

        # Every ELF file: a RUNPATH of $ORIGIN-relative folders only (no build tree, no
        # absolute folder), and every library found, our own inside the tree.
        local real_tree file
        real_tree=$(realpath "$tree")
        while IFS= read -r -d '' file; do
            [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
            local dynamic entry
            dynamic=$(readelf -d "$file")
            for entry in $(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p' <<<"$dynamic" | tr ':' ' '); do
                case $entry in
                    '$ORIGIN' | '$ORIGIN/'*) ;;
                    *) fail "$file: RUNPATH entry '$entry' is not relative to \$ORIGIN" ;;
                esac
            done
            if [ -n "${ZEL_BUILD_DIR:-}" ] && grep -qF "$ZEL_BUILD_DIR" <<<"$dynamic"; then
                fail "$file names the build tree $ZEL_BUILD_DIR"
            fi
            local libraries
            libraries=$(ldd "$file" 2>&1) || fail "ldd $file: $libraries"
            if grep -q 'not found' <<<"$libraries"; then
                fail "$file: libraries not found: $(grep 'not found' <<<"$libraries" | tr -s ' \t' ' ')"
            fi
            local name arrow where rest
            while read -r name arrow where rest; do
                [ -n "$where" ] || continue
                [[ $(realpath "$where") == "$real_tree/"* ]] ||
                    fail "$file takes $name from $where, not from the installed tree"
            done < <(grep -E '^\s*lib(zel|Zel)' <<<"$libraries")
        done < <(find "$tree" -type f -print0)

        # The program starts and is still running a moment later (it has no option to end).
        local rc=0
        QT_QPA_PLATFORM=offscreen timeout 3 "$tree/bin/ZEL_Quillane" >"$work/gui.log" 2>&1 || rc=$?
        [ $rc -eq 124 ] ||
            fail "$tree/bin/ZEL_Quillane (offscreen) ended with $rc: $(cat "$work/gui.log")"
    done
}

# --- desktop entry ------------------------------------------------------------------------
desktop_value() { awk -v key="$2" 'index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1"; }
check_desktop_entry() {
    need desktop-file-validate
    local i
    for i in "${!destdirs[@]}"; do
        local destdir=${destdirs[i]} prefix=${prefixes[i]}
        local entry=$destdir$prefix/share/applications/zel-quillane.desktop
        local out
        out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
        [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
        local exec try icon
        exec=$(desktop_value "$entry" Exec)
        try=$(desktop_value "$entry" TryExec)
        icon=$(desktop_value "$entry" Icon)
        [ "$exec" = "pkexec $prefix/bin/ZEL_Quillane" ] ||
            fail "$entry: Exec is '$exec', not 'pkexec $prefix/bin/ZEL_Quillane'"
        [ "$try" = "$prefix/bin/ZEL_Quillane" ] || fail "$entry: TryExec is '$try'"
        [ -x "$destdir$try" ] || fail "$entry: TryExec $try is not installed"
        [ -f "$destdir$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] ||
            fail "$entry: icon '$icon' has no 48x48 image in hicolor"
    done
}

# --- AppStream metainfo -------------------------------------------------------------------
check_metainfo() {
    need appstreamcli
    need xmllint
    local i
    for i in "${!destdirs[@]}"; do
        local tree=${destdirs[i]}${prefixes[i]}
        local out
        # The whole tree: the metainfo file, the desktop entry it launches, the icons.
        out=$(appstreamcli validate-tree --no-net --pedantic --no-color "$tree" 2>&1) ||
            fail "appstreamcli validate-tree $tree: $out"
        local file
        file=$(find "$tree/share/metainfo" -name '*.metainfo.xml')
        [ "$(wc -l <<<"$file")" -eq 1 ] || fail "not one metainfo file: $file"
        local id released launchable
        id=$(xmllint --xpath 'string(/component/id)' "$file")
        [ "$(basename "$file")" = "$id.metainfo.xml" ] || fail "$file is not named after its id $id"
        released=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$file")
        [ "$released" = "$version" ] ||
            fail "$file: the newest release is '$released', the package is $version"
        launchable=$(xmllint --xpath 'string(/component/launchable[@type="desktop-id"])' "$file")
        [ -f "$tree/share/applications/$launchable" ] ||
            fail "$file launches '$launchable', which is not installed"
        local binary
        for binary in $(xmllint --xpath '/component/provides/binary/text()' "$file"); do
            [ -x "$tree/bin/$binary" ] || fail "$file provides $binary, which is not installed"
        done
    done
}

# --- polkit action ------------------------------------------------------------------------
policy_value() { xmllint --xpath "string($2)" "$1"; }
check_polkit_policy() {
    need xmllint
    local i
    for i in "${!destdirs[@]}"; do
        local destdir=${destdirs[i]} prefix=${prefixes[i]}
        local policy=$destdir$prefix/share/polkit-1/actions/zel-quillane.policy
        # Valid against polkit's own DTD (found through the XML catalog, never the network).
        local out
        out=$(xmllint --noout --nonet --valid "$policy" 2>&1) || fail "xmllint --valid $policy: $out"
        local action="/policyconfig/action[@id='zel-quillane.run']"
        [ "$(policy_value "$policy" "count(/policyconfig/action)")" = 1 ] ||
            fail "$policy: not exactly one action"
        [ "$(policy_value "$policy" "count($action)")" = 1 ] || fail "$policy: no action zel-quillane.run"
        local path gui
        path=$(policy_value "$policy" "$action/annotate[@key='org.freedesktop.policykit.exec.path']")
        gui=$(policy_value "$policy" "$action/annotate[@key='org.freedesktop.policykit.exec.allow_gui']")
        [ "$path" = "$prefix/bin/ZEL_Quillane" ] || fail "$policy: exec.path is '$path'"
        [ "$gui" = true ] || fail "$policy: exec.allow_gui is '$gui', not true"
        local kind answer
        for kind in allow_any allow_inactive allow_active; do
            answer=$(policy_value "$policy" "$action/defaults/$kind")
            [ "$answer" = auth_admin ] || fail "$policy: $kind is '$answer', not auth_admin"
        done
        # The desktop entry starts exactly the program the action names, so pkexec picks it.
        local exec
        exec=$(desktop_value "$destdir$prefix/share/applications/zel-quillane.desktop" Exec)
        [ "$exec" = "pkexec $path" ] || fail "the desktop entry runs '$exec', the action names $path"
    done
    check_polkit_daemon
}

# polkit's own reading of the action, and the desktop entry's command run through pkexec: in
# mount and PID namespaces of their own, the tree installed under /opt is mounted at its
# prefix, the action folder holds only its policy, and a private system bus and polkitd
# answer; nothing of it is seen outside. Needs root for the namespaces.
check_polkit_daemon() {
    local i pair=
    for i in "${!prefixes[@]}"; do
        [[ ${prefixes[i]} == /opt/* ]] && {
            pair=$i
            break
        }
    done
    if [ -z "$pair" ]; then
        echo "polkitd check skipped: no tree installed under /opt"
        return
    fi
    if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null ||
        ! command -v dbus-daemon >/dev/null || ! command -v pkexec >/dev/null ||
        [ ! -x /usr/lib/polkit-1/polkitd ]; then
        echo "polkitd check skipped: it needs root, unshare, dbus-daemon, pkexec and polkitd"
        return
    fi
    if ! unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
        echo "polkitd check skipped: no mount and PID namespaces here (a container?)"
        return
    fi
    local prefix=${prefixes[pair]} tree=${destdirs[pair]}${prefixes[pair]}
    local exec
    exec=$(desktop_value "$tree/share/applications/zel-quillane.desktop" Exec)
    # polkitd runs as its own user: it must reach the actions.
    chmod 755 "$work"
    mkdir -p "$work/actions"
    cp "$tree/share/polkit-1/actions/zel-quillane.policy" "$work/actions/"
    cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    local out
    # When the namespace's first process ends, the bus and polkitd end with it.
    if ! out=$(timeout 90 unshare --mount --propagation private --pid --fork --mount-proc bash -c '
        set -e
        work=$1 tree=$2 prefix=$3 exec=$4
        [ -n "$work" ] && [ -d "$work/actions" ] && [ -d "$tree" ]
        mount --bind "$work/actions" /usr/share/polkit-1/actions
        mkdir -p /run/dbus
        mount -t tmpfs tmpfs /run/dbus
        mount -t tmpfs tmpfs /opt
        mkdir -p "$prefix"
        mount --bind "$tree" "$prefix"
        dbus-daemon --config-file="$work/bus.conf" --fork
        /usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
        for _ in $(seq 100); do
            timeout 5 pkaction >/dev/null 2>&1 && break
            sleep 0.1
        done
        timeout 10 pkaction --action-id zel-quillane.run --verbose
        # pkexec clears the environment but for DISPLAY and XAUTHORITY, which allow_gui
        # keeps: the program gets the display (none answers there), not the Qt platform.
        echo "== $exec"
        DISPLAY=:77 QT_QPA_PLATFORM=offscreen timeout 20 $exec 2>&1 || echo "== exit $?"
        ' _ "$work" "$tree" "$prefix" "$exec" 2>&1); then
        fail "polkitd and pkexec in a namespace: $out $(cat "$work/polkitd.log" 2>/dev/null)"
        return
    fi
    echo "$out"
    local want
    for want in "implicit any: *auth_admin\$" "implicit inactive: *auth_admin\$" \
        "implicit active: *auth_admin\$" \
        "org.freedesktop.policykit.exec.path -> $prefix/bin/ZEL_Quillane\$" \
        "org.freedesktop.policykit.exec.allow_gui -> true\$"; do
        grep -q -- "$want" <<<"$out" || fail "pkaction does not show '$want'"
    done
    local started=${out#*"== $exec"}
    grep -q 'display :77' <<<"$started" ||
        fail "'$exec' did not start the program with the display (see above)"
    if grep -q 'no display' <<<"$started"; then
        fail "'$exec' started the program without DISPLAY: allow_gui is not in effect"
    fi
}

# --- man pages ----------------------------------------------------------------------------
check_man_pages() {
    need man
    local tree=${destdirs[0]}${prefixes[0]}
    local page
    for page in zelwipe ZEL_Quillane; do
        local file=$tree/share/man/man8/$page.8.gz
        [ -f "$file" ] || {
            fail "$file is not installed"
            continue
        }
        # The renderer's warnings, asked for as lintian does.
        local warnings
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man -l $file warns: $warnings"
        # Found by name in the installed manual folder, and headed with the package version.
        local found
        found=$(man -M "$tree/share/man" -w 8 "$page" 2>&1) || true
        [ "$found" = "$file" ] || fail "man -M $tree/share/man -w 8 $page finds '$found'"
        local source
        source=$(zcat "$file")
        grep -q "^\.TH [^ ]* 8 \"[0-9-]*\" \"ZEL Quillane $version\"" <<<"$source" ||
            fail "$file: its .TH line does not name section 8 and version $version"
        MANWIDTH=200 man -l --no-hyphenation --no-justification -E ascii "$file" 2>/dev/null |
            col -b >"$work/$page.txt"
        grep -q '^NAME' "$work/$page.txt" || fail "$file renders no NAME section"
    done

    # The page describes what zelwipe offers: every command and option of its help.
    local word
    for word in $(help_commands "$tree/bin/zelwipe") $(help_options "$tree/bin/zelwipe"); do
        grep -qE -- "(^|[^A-Za-z0-9-])$word([^A-Za-z0-9-]|\$)" "$work/zelwipe.txt" ||
            fail "zelwipe --help names '$word', its man page does not: add it to packaging/man/zelwipe.8.in"
    done
    # The same of the desktop program, whose help shows its options.
    local gui_help
    gui_help=$("$tree/bin/ZEL_Quillane" --help)
    for word in $(grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' <<<"$gui_help" | sed 's/^[^-]*//' | sort -u); do
        grep -qE -- "(^|[^A-Za-z0-9-])$word([^A-Za-z0-9-]|\$)" "$work/ZEL_Quillane.txt" ||
            fail "ZEL_Quillane --help names '$word', its man page does not: add it to packaging/man/ZEL_Quillane.8.in"
    done
    # The program's page names the polkit action of the desktop entry.
    grep -q 'zel-quillane.run' "$work/ZEL_Quillane.txt" ||
        fail "ZEL_Quillane(8) does not name the polkit action zel-quillane.run"
}

# --- icons --------------------------------------------------------------------------------
check_icons() {
    python3 "$here/check_icons.py" "${destdirs[0]}${prefixes[0]}/share/icons/hicolor" \
        "$ZEL_SOURCE_DIR/app/icons" || failures=$((failures + 1))
}
