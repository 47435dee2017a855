# Shared set-up of the Wine tests: sourced by tests/wine/*.sh, never run.
#
# It gives each test script
#   - a Wine prefix inside the build tree, made fresh once per run (run.sh
#     makes it and tells the scripts it runs; a script run on its own makes
#     its own), with the crash dialog off;
#   - drive letters over volume images or folders, with their drive types;
#   - registry helpers;
#   - a runner for our host program and a comparison of its log with the
#     expected lines;
#   - a hand-shake with a running host program, so that a volume can change
#     while the plug-in stays loaded;
#   - the listing normaliser, and the plan and log filter of copy checks;
#   - a cleanup trap that stops the Wine server and detaches every loop
#     device the script attached, whatever happened.
#
# Drive letters. A fresh prefix has c: (Wine's system drive, which must stay)
# and z: (the host's root folder, which the host program and its scripts are
# reached through). Wine reports both as fixed disks. The tests turn z: into a
# network drive through the Drives key: it then stays usable for paths but is
# no local disk, so the plug-in leaves it out of its root listing as it would
# a mapped share. c: stays a fixed disk and so appears in every root listing
# (first, being the lowest letter in use); a test that needs a machine without
# any local disk turns c: into a network drive too, which Wine tolerates.
# Every other letter a test uses is set up by wt_drive and removed again by
# the next wt_drives_reset.
#
# Settings: KESTROVA_WINDOWS_BUILD (default build/windows),
# KESTROVA_WINEPREFIX (default build/wineprefix; must lie inside build/),
# KESTROVA_NO_LOOP=1 (map images as plain files, as on a machine without loop
# devices), KESTROVA_WINE_TIMEOUT (seconds per Wine call, default 90),
# KESTROVA_WINE_SHOW=1 (print every compared log to standard error).

WT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WT_BUILD=${KESTROVA_WINDOWS_BUILD:-$WT_ROOT/build/windows}
WT_DLL=$WT_BUILD/Kestrova.wfx64
WT_HOST=$WT_BUILD/wfxhost.exe
WT_NAME=$(basename "${BASH_SOURCE[1]:-$0}" .sh)
WT_TIMEOUT=${KESTROVA_WINE_TIMEOUT:-90}
WT_TITLE="Kestrova for TC 2.8"
WT_SETTINGS_KEY='HKCU\Software\Pemberdyne\Kestrova4TC'

WINEPREFIX=$(realpath -m "${KESTROVA_WINEPREFIX:-$WT_ROOT/build/wineprefix}")
export WINEPREFIX
# Scratch files of each script (images, drive folders, scripts), beside the
# prefix, so that runs with different prefixes keep apart.
if [ -n "${KESTROVA_WINEPREFIX:-}" ]; then
    WT_WORK=$WINEPREFIX-tests/$WT_NAME
else
    WT_WORK=$WT_ROOT/build/wine-tests/$WT_NAME
fi
export WINEDEBUG=-all
# No .NET or HTML engine installers, and no desktop menu entries written
# outside the prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
# One locale for every run: Wine converts command lines, environment and file
# names with it.
export LC_ALL=C.UTF-8
# Headless: nothing here opens a window. A test that needs dialogs starts its
# own display server and exports DISPLAY for every Wine call it makes.
unset DISPLAY WAYLAND_DISPLAY

WT_LOOPS=()          # loop devices this script attached
WT_LETTERS=()        # letters configured by wt_drive since the last apply
WT_TYPES=()          # their drive types, same order
WT_LOOP_FALLBACK=0   # 1 when some image had to be mapped as a plain file
WT_FAILED=()         # names of failed checks

wt_log() { printf '%s\n' "$*" >&2; }
wt_die() { wt_log "$WT_NAME: $*"; exit 1; }

# --- processes -------------------------------------------------------------

wt_wine() { timeout -k 10 "$WT_TIMEOUT" wine "$@"; }

wt_server_stop() {
    timeout -k 5 60 wineserver -k 2>/dev/null || true
    timeout -k 5 60 wineserver -w 2>/dev/null || true
}

# wt_wine_setup WHAT COMMAND... — a Wine call that prepares a test (a registry
# value, an import), not one under test. A Wine that is just starting up again
# after wt_server_stop can now and then fail such a call for reasons of its
# own, so it is tried up to three times, the server stopped in between; the
# output of the last try is shown when all failed.
wt_wine_setup() {
    local what=$1 try out
    shift
    for try in 1 2 3; do
        if out=$(wt_wine "$@" 2>&1); then
            [ "$try" = 1 ] || wt_log "$WT_NAME: $what succeeded on try $try"
            return 0
        fi
        wt_server_stop
    done
    wt_log "$out"
    wt_die "$what failed"
}

wt_detach_loops() {
    local dev
    for dev in "${WT_LOOPS[@]}"; do
        losetup -d "$dev" 2>/dev/null || wt_log "$WT_NAME: could not detach $dev"
    done
    WT_LOOPS=()
}

wt_cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    if [ -d "$WINEPREFIX" ]; then wt_server_stop; fi
    wt_display_stop
    wt_detach_loops
    exit "$rc"
}

trap wt_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the prefix ------------------------------------------------------------

# Windows form of a path on the host: through z:, which maps to /.
wt_winpath() {
    local p
    p=$(realpath -m "$1")
    printf 'Z:%s' "${p//\//\\}"
}

wt_prefix_fresh() {
    case "$WINEPREFIX" in
        "$WT_ROOT"/build/?*) ;;
        *) wt_die "refusing to use Wine prefix $WINEPREFIX outside $WT_ROOT/build" ;;
    esac
    wt_server_stop
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wt_log "$WT_NAME: creating Wine prefix $WINEPREFIX"
    wt_wine wineboot --init >/dev/null 2>&1 || wt_die "wineboot failed"
    timeout -k 5 120 wineserver -w
    # A crashing program must end, not wait for someone to close a dialog.
    wt_wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 || wt_die "cannot turn off the crash dialog"
    touch "$WINEPREFIX/.kestrova-fresh"
}

# run.sh makes the prefix once and exports KESTROVA_PREFIX_READY=1 to the
# scripts it runs; a script run on its own makes a fresh one.
wt_prefix_ready() {
    if [ "${KESTROVA_PREFIX_READY:-0}" = 1 ] && [ -f "$WINEPREFIX/.kestrova-fresh" ]; then
        return 0
    fi
    wt_prefix_fresh
}

wt_require_build() {
    [ -f "$WT_DLL" ] || wt_die "missing $WT_DLL (run scripts/build.sh first)"
    [ -f "$WT_HOST" ] || wt_die "missing $WT_HOST (run scripts/build.sh first)"
}

# Prepares everything a test script needs: the build, a prefix, a clean
# scratch folder and the default drive set-up (c: fixed, z: network, nothing
# else).
wt_begin() {
    wt_require_build
    wt_prefix_ready
    rm -rf "$WT_WORK"
    mkdir -p "$WT_WORK"
    wt_drives_reset
    # No settings left by another script: every script starts with the
    # defaults and the built-in texts.
    printf '[-HKEY_CURRENT_USER\\Software\\Pemberdyne]\n' | wt_reg_import
    wt_drives_apply
}

# --- registry --------------------------------------------------------------

# wt_reg_add KEY NAME TYPE DATA — one value through the system's reg tool.
wt_reg_add() {
    wt_wine_setup "reg add $1 $2 ($3)" reg add "$1" /v "$2" /t "$3" /d "$4" /f
}

wt_reg_delete_key() { wt_wine reg delete "$1" /f >/dev/null 2>&1 || true; }

# Imports registry text in the syntax of the registry editor's export files
# (key lines in brackets, "name"="value" lines), given on standard input. It
# is handed over as UTF-16, so that values outside ASCII arrive whatever the
# locale.
wt_reg_import() {
    local file
    file=$WT_WORK/import-$$-$RANDOM.reg
    {
        printf '\xff\xfe'
        { printf 'Windows Registry Editor Version 5.00\n\n'; cat; } | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE
    } >"$file"
    wt_wine_setup "regedit /S $file" regedit /S "$(wt_winpath "$file")"
    rm -f "$file"
}

# The values of a key as "name<TAB>type<TAB>data" lines, sorted by name;
# nothing when the key does not exist.
wt_reg_values() {
    local out
    out=$(wt_wine reg query "$1" 2>/dev/null | tr -d '\r') || return 0
    printf '%s\n' "$out" | awk '
        /^    [^ ]/ {
            line = substr($0, 5)
            n = index(line, "    "); name = substr(line, 1, n - 1); line = substr(line, n + 4)
            n = index(line, "    ")
            if (n == 0) { type = line; data = "" } else { type = substr(line, 1, n - 1); data = substr(line, n + 4) }
            print name "\t" type "\t" data
        }' | LC_ALL=C sort
}

# --- drive letters ---------------------------------------------------------

# wt_attach_loop IMAGE LOSETUP_ARGS... — attaches a loop device over IMAGE
# and prints it. A device freshly taken from the free pool can still be
# settling from its last detach; one that does not yet show the image's first
# bytes is given back and another tried, a few times.
wt_attach_loop() {
    local image=$1 dev try
    shift
    for try in 1 2 3 4 5; do
        dev=$(losetup "$@" "$image" 2>/dev/null) || return 1
        if cmp -s -n 4096 "$dev" "$image"; then
            echo "$dev"
            return 0
        fi
        losetup -d "$dev" 2>/dev/null || true
        sleep 0.5
    done
    return 1
}

# wt_drive LETTER TYPE [IMAGE [ro]]
# Configures drive LETTER (a–y, not c) with TYPE (hd, floppy, cdrom,
# network, ramdisk) for the next wt_drives_apply. LETTER: is a folder of the
# scratch area (what Wine needs to count the drive as present); with an IMAGE,
# raw access LETTER:: goes to a loop device over it, or to the image file
# itself when no loop device can be attached (then the volume label and
# serial come from z:, and WT_LOOP_FALLBACK is 1). With "ro" the loop device
# is read-only (a committed fixture stays as it is, even for root).
wt_drive() {
    local letter=${1,,} type=$2 image=${3:-} dir dev losetup_args=(-f --show)
    [ "${4:-}" != ro ] || losetup_args+=(-r)
    case "$letter" in
        [abd-y]) ;;
        *) wt_die "wt_drive: letter $1 is not available to tests" ;;
    esac
    dir=$WT_WORK/drives/$letter
    mkdir -p "$dir"
    ln -sfn "$dir" "$WINEPREFIX/dosdevices/$letter:"
    if [ -n "$image" ]; then
        [ -f "$image" ] || wt_die "wt_drive: no image $image"
        if [ "${KESTROVA_NO_LOOP:-0}" != 1 ] && dev=$(wt_attach_loop "$image" "${losetup_args[@]}"); then
            WT_LOOPS+=("$dev")
            ln -sfn "$dev" "$WINEPREFIX/dosdevices/$letter::"
        else
            # A CI machine must be able to give the tests their devices:
            # there a missing loop device fails the script instead of
            # turning its volume checks into skips.
            [ "${CI:-}" != true ] || wt_die "no loop device for $image (CI=true: loop devices are required)"
            wt_log "$WT_NAME: no loop device for $image; $letter: reads the image file"
            WT_LOOP_FALLBACK=1
            ln -sfn "$(realpath "$image")" "$WINEPREFIX/dosdevices/$letter::"
        fi
    fi
    WT_LETTERS+=("$letter")
    WT_TYPES+=("$type")
}

# Forgets every drive set-up: stops the Wine server (it may hold the devices
# open), detaches this script's loop devices and removes every letter other
# than c: and z:. Start each set-up with it, then wt_drive, then
# wt_drives_apply.
wt_drives_reset() {
    local link name
    wt_server_stop
    wt_detach_loops
    for link in "$WINEPREFIX"/dosdevices/?: "$WINEPREFIX"/dosdevices/?::; do
        [ -L "$link" ] || continue
        name=$(basename "$link")
        case "${name%%:*}" in c | z) continue ;; esac
        rm -f "$link"
    done
    WT_LETTERS=()
    WT_TYPES=()
    WT_LOOP_FALLBACK=0
}

# wt_drives_apply [C_TYPE]
# Makes the configured letters and types take effect: the Drives key is
# rewritten (c: as C_TYPE, default hd; z: network; the letters of wt_drive)
# and the Wine server is restarted, because links and types are read when it
# starts.
wt_drives_apply() {
    local c_type=${1:-hd} i
    {
        printf '[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n'
        printf '"c:"="%s"\n' "$c_type"
        printf '"z:"="network"\n'
        for i in "${!WT_LETTERS[@]}"; do
            printf '"%s:"="%s"\n' "${WT_LETTERS[$i]}" "${WT_TYPES[$i]}"
        done
    } | wt_reg_import
    wt_server_stop
}

# A small FAT image made with mkfs.fat: wt_fat_image FILE KIB LABEL SERIAL [BITS]
wt_fat_image() {
    local file=$1 kib=$2 label=$3 serial=$4 bits=${5:-}
    rm -f "$file"
    mkfs.fat -C ${bits:+-F "$bits"} -n "$label" -i "$serial" "$file" "$kib" >/dev/null ||
        wt_die "mkfs.fat failed for $file"
}

# wt_fixture_dir KIND — unpacks the committed fixture images of KIND (fat,
# ntfs, exfat or found: see tests/fixtures/unpack.sh) beside the scratch
# folders of all scripts (images already unpacked and up to date are kept)
# and prints that folder. The images are read-only files; map them with "ro".
wt_fixture_dir() {
    local dir
    dir=$(dirname "$WT_WORK")/fixtures
    [ "$1" = fat ] || dir=$dir-$1
    "$WT_ROOT/tests/fixtures/unpack.sh" "$dir" "$1" >/dev/null || wt_die "cannot unpack the $1 fixtures"
    printf '%s\n' "$dir"
}

# wt_fixtures, wt_ntfs_fixtures — the FAT and the NTFS fixture folders, as
# WT_FIXTURES and WT_NTFS_FIXTURES.
wt_fixtures() { WT_FIXTURES=$(wt_fixture_dir fat); }
wt_ntfs_fixtures() { WT_NTFS_FIXTURES=$(wt_fixture_dir ntfs); }

# wt_fx COMMAND ARGS... — the fixtures' ground truth (tests/wine/fat_fixture.py).
wt_fx() { python3 "$WT_ROOT/tests/wine/fat_fixture.py" "$@"; }

# --- the host program ------------------------------------------------------

# wt_host [--plugin DLL] [--env NAME=VALUE]... < SCRIPT
# Runs our host program over the script given on standard input and prints
# its log with CR removed. A non-zero exit (a crash included) is reported as
# a last line "exit N".
wt_host() {
    local plugin=$WT_DLL envs=() script rc
    while [ $# -gt 0 ]; do
        case "$1" in
            --plugin) plugin=$2; shift 2 ;;
            --env) envs+=("$2"); shift 2 ;;
            *) wt_die "wt_host: unknown option $1" ;;
        esac
    done
    script=$WT_WORK/script-$$-$RANDOM.txt
    cat >"$script"
    set +e
    env "${envs[@]}" timeout -k 10 "$WT_TIMEOUT" wine "$(wt_winpath "$WT_HOST")" \
        "$(wt_winpath "$plugin")" "$(wt_winpath "$script")" 2>"$script.stderr" | tr -d '\r'
    rc=${PIPESTATUS[0]}
    set -e
    if [ "$rc" != 0 ]; then
        echo "exit $rc"
        sed 's/^/stderr: /' "$script.stderr"
    fi
    rm -f "$script" "$script.stderr"
}

# wt_host_handshake LOG ACTION... < SCRIPT
# Runs the host program in the background over a script that reaches a point
# with the lines of wt_handshake_lines, there waits while ACTION (a command
# with its arguments) changes what the plug-in reads, and goes on; its log
# goes to LOG. A host that never reaches the point is a failure.
wt_host_handshake() {
    local log=$1 ready=$WT_WORK/ready go=$WT_WORK/go script host_pid
    shift
    script=$(cat)
    rm -f "$ready" "$go"
    wt_host >"$log" <<<"$script" &
    host_pid=$!
    for _ in $(seq 600); do
        [ -f "$ready" ] || ! kill -0 "$host_pid" 2>/dev/null && break
        sleep 0.1
    done
    if [ -f "$ready" ]; then
        "$@"
    else
        wt_fail "host program reaches the hand-shake" "no $ready within 60 s"
    fi
    touch "$go"
    wait "$host_pid" || true
}

# The script lines of the hand-shake point: the host says it is there and
# waits (at most 60 s) to be told to go on.
wt_handshake_lines() {
    local work
    work=$(wt_winpath "$WT_WORK")
    printf 'touch %s\\ready\nwait-file %s\\go 60\n' "$work" "$work"
}

# --- listings and copies ----------------------------------------------------

# The first entry of every drive's root listing.
WT_RESCAN=$'entry\t:: Rescan this disk ::\t00000000\t0\t-\t-\t-'
# The folder of files found by content, which every scanned drive lists
# first (a walk from the root does not enter it).
WT_FOUND=$'entry\t## Found by content\t00000010\t0\t1601-01-01T00:00:00\t1601-01-01T00:00:00\t1601-01-01T00:00:00'

# wt_tree [--zero-time-none] — a tree as listr printed it (standard input),
# without the scan's progress lines: the first line as it came (the rescan
# entry belongs there), the other entries sorted, then every other line in
# its order (failures, the end). --zero-time-none: the time 0, which the host
# prints as a date, becomes "-" as in the expected listings (the special
# folders of NTFS and exFAT carry it).
wt_tree() {
    local text
    if [ "${1:-}" = --zero-time-none ]; then
        text=$(grep -v $'^progress\t' | sed 's/1601-01-01T00:00:00/-/g' || true)
    else
        text=$(grep -v $'^progress\t' || true)
    fi
    printf '%s\n' "$text" | head -n 1
    printf '%s\n' "$text" | tail -n +2 | grep $'^entry\t' | LC_ALL=C sort || true
    printf '%s\n' "$text" | tail -n +2 | grep -v $'^entry\t' || true
}

# wt_found_entry [--zero-time-none] — WT_FOUND as wt_tree gives it.
wt_found_entry() {
    if [ "${1:-}" = --zero-time-none ]; then
        printf '%s\n' "${WT_FOUND//1601-01-01T00:00:00/-}"
    else
        printf '%s\n' "$WT_FOUND"
    fi
}

# wt_expected_tree LISTING [--zero-time-none] — the tree that wt_tree gives
# (with the same option) for a drive whose expected listing is in the file
# LISTING.
wt_expected_tree() {
    printf '%s\n' "$WT_RESCAN"
    { wt_found_entry "${2:-}"; cat "$1"; } | LC_ALL=C sort
    echo "listr-end"
}

# wt_check_rescan LOG BEFORE AFTER [--zero-time-none]
# The checks of a host log with the sections "first" (a listing, then the
# hand-shake), "kept" (the listing again) and "rescan" (the rescan entry
# opened, then the listing): BEFORE is the tree expected before the volume
# changed, AFTER the tree after the rescan.
wt_check_rescan() {
    local log=$1 before=$2 after=$3 option=${4:-}
    wt_check "first listing of D:, then the hand-shake" "$(printf '%s\ntouch\tdone\nwait-file\tfound' "$before")" \
        "$(printf '%s\n' "$log" | wt_section first | wt_tree $option)"
    wt_check "the scan is kept until a rescan is asked for" "$before" \
        "$(printf '%s\n' "$log" | wt_section kept | wt_tree $option)"
    wt_check "rescan: -2 and the drive's root, then the erased file is listed" \
        "$(printf 'exec\t-2\t\\D:\\\n%s' "$after")" \
        "$(printf '%s\n' "$log" | wt_section rescan | grep -v $'^progress\t' |
           { IFS= read -r line; echo "$line"; wt_tree $option; })"
}

# The request a copy to the disk it reads from gets.
WT_SAME_DISK="request	7	8	$WT_TITLE	You are about to recover file(s) to the same disk it was erased from, which is not allowed.	0"

# wt_copy_drives FOLDER LETTER:IMAGE... — the drives of a copy test: each
# image FOLDER/IMAGE.img read-only on its letter, and O: a writable folder
# (WT_WORK/drives/o) for the copies.
wt_copy_drives() {
    local folder=$1 pair
    shift
    wt_drives_reset
    for pair in "$@"; do
        wt_drive "${pair%%:*}" hd "$folder/${pair#*:}.img" ro
    done
    wt_drive o hd
    wt_drives_apply
}

# wt_copy_plan script|expected LETTER DEST [TIME_SUFFIX] < PLAN
# From a recovery plan (per file: the Windows path inside the drive, the path
# of the copy below DEST, the sha256, size, creation and last-write time), the
# host script that copies every file from drive LETTER to DEST and reads the
# copy's size and times back ("script"), or the log lines expected from it
# ("expected"): the times the plug-in asks for (with TIME_SUFFIX appended), its
# result, the size and last-write time the system reports. An empty file is
# only copied.
wt_copy_plan() {
    local mode=$1 letter=$2 dest=$3 suffix=${4:-} win local sha size created modified
    while IFS=$'\t' read -r win local sha size created modified; do
        if [ "$mode" = script ]; then
            printf 'get "\\%s:\\%s" "%s\\%s" 0\n' "$letter" "$win" "$dest" "$local"
            [ "$size" = 0 ] || printf 'stat "%s\\%s"\n' "$dest" "$local"
        elif [ "$size" = 0 ]; then
            printf 'get\t0\n'
        else
            printf 'settime\t%s\\%s\t%s%s\t%s%s\n' "$dest" "$local" "$created" "$suffix" "$modified" "$suffix"
            printf 'get\t0\n'
            printf 'stat\t%s\\%s\t%s\t%s%s\n' "$dest" "$local" "$size" "$modified" "$suffix"
        fi
    done
}

# wt_copy_log [--seconds] — a host log of copies (standard input) without
# progress lines, "settime" and "stat" lines cut to the fields compared (the
# access time and Wine's creation time left out); --seconds: times cut to the
# second.
wt_copy_log() {
    local width=0
    [ "${1:-}" != --seconds ] || width=19
    awk -F'\t' -v OFS='\t' -v w="$width" '
        function t(s) { return w ? substr(s, 1, w) : s }
        $1 == "progress" { next }
        $1 == "settime" { print $1, $2, t($3), t($5); next }
        $1 == "stat" { print $1, $2, $4, t($7); next }
        { print }'
}

# wt_record_opened_links FILE — links and mail addresses that the plug-in has
# the shell open are appended to FILE, one a line, instead of reaching a
# browser.
wt_record_opened_links() {
    local recorder=$WT_WORK/record-open.sh
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$1" >"$recorder"
    chmod +x "$recorder"
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\n"Browsers"="%s"\n"Mailers"="%s"\n' \
        "$recorder" "$recorder" | wt_reg_import
}

# --- a display for windows --------------------------------------------------

WT_XVFB_PID=""

# Starts a virtual display server on a free display number and exports
# DISPLAY, so that the plug-in's windows can be shown, looked at and
# photographed. The Wine server is restarted first: Wine picks its display
# driver when its desktop process starts. Stopped again by the cleanup trap.
wt_display_start() {
    command -v Xvfb >/dev/null || wt_die "Xvfb is missing (scripts/setup.sh installs it)"
    [ -d "$WT_WORK" ] || wt_die "wt_display_start needs the scratch folder of wt_begin"
    local fd_file=$WT_WORK/xvfb-display
    # A virtual desktop: Wine draws the windows' frames and captions itself,
    # as there is no window manager on the display.
    # Wine's own fonts (Tahoma for the dialogs, Marlett for the caption
    # buttons), where every Wine finds them: the prefix's font folder.
    local font
    for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
        [ ! -f "/usr/share/wine/fonts/$font" ] || cp -f "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    printf '%s\n' '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"Default"="1024x768"' | wt_reg_import
    wt_server_stop
    rm -f "$fd_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    WT_XVFB_PID=$!
    local waited=0
    while [ ! -s "$fd_file" ]; do
        kill -0 "$WT_XVFB_PID" 2>/dev/null || wt_die "Xvfb did not start"
        [ $waited -lt 100 ] || wt_die "Xvfb did not report its display"
        sleep 0.1
        waited=$((waited + 1))
    done
    DISPLAY=:$(head -n1 "$fd_file")
    export DISPLAY
}

wt_display_stop() {
    if [ -n "$WT_XVFB_PID" ]; then
        wt_server_stop
        kill "$WT_XVFB_PID" 2>/dev/null || true
        wait "$WT_XVFB_PID" 2>/dev/null || true
        WT_XVFB_PID=""
        unset DISPLAY
    fi
}

# --- checks ----------------------------------------------------------------

# wt_check NAME EXPECTED ACTUAL
# Compares two texts line by line; on a difference prints a unified diff and
# records the failure (the script goes on with its other checks).
wt_check() {
    [ "${KESTROVA_WINE_SHOW:-0}" != 1 ] || printf '%s\n' "--- $1" "$3" >&2
    local name=$1 expected=$2 actual=$3
    if [ "$expected" == "$actual" ]; then
        printf '  ok    %s\n' "$name"
    else
        printf '  FAIL  %s\n' "$name"
        diff -u --label expected --label actual <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") |
            sed 's/^/        /' || true
        WT_FAILED+=("$name")
    fi
}

# wt_section NAME — the lines of a host log (standard input) after the line
# of the script's "echo == NAME" and before the next "echo == ..." line.
wt_section() {
    awk -v start="echo\t== $1" '$0 == start { on = 1; next } /^echo\t== / { on = 0 } on'
}

# wt_skip NAME REASON — a check that cannot be made on this machine.
wt_skip() {
    printf '  skip  %s\n        %s\n' "$1" "$2"
}

# wt_fail NAME REASON — records a failure found without a comparison.
wt_fail() {
    printf '  FAIL  %s\n        %s\n' "$1" "$2"
    WT_FAILED+=("$1")
}

# Ends a test script: exit status 1 when any check failed.
wt_end() {
    if [ ${#WT_FAILED[@]} -gt 0 ]; then
        printf '%s: %d failed: %s\n' "$WT_NAME" "${#WT_FAILED[@]}" "${WT_FAILED[*]}"
        exit 1
    fi
    printf '%s: all passed\n' "$WT_NAME"
}
