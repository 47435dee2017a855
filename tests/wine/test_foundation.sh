#!/usr/bin/env bash
# The real plug-in under Wine, driven by our host program: the root listing
# over configured drive letters, the root name, ANSI and Unicode listings, the
# execute verbs and the rescan entry, malformed drive parts, the text-search
# state, calls with null pointers or in an unexpected order, and the library's
# export and import tables.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin

# --- the library's tables (no Wine needed) ---------------------------------

echo "library tables"
objdump=x86_64-w64-mingw32-objdump
tables=$($objdump -p "$WT_DLL")
exports=$(printf '%s\n' "$tables" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && NF == 0 { on = 0 }
    on { print $NF }' | LC_ALL=C sort)
wt_check "exports are exactly the host interface" "$(LC_ALL=C sort <<'EOF'
FsInit
FsInitW
FsSetDefaultParams
FsFindFirstW
FsFindNextW
FsFindClose
FsGetFileW
FsExecuteFileW
FsStatusInfoW
FsExtractCustomIconW
FsGetDefRootName
FsFindFirst
FsFindNext
FsGetFile
FsExecuteFile
FsStatusInfo
FsExtractCustomIcon
FsContentGetSupportedField
FsContentGetValue
FsContentGetValueW
FsContentStopGetValue
FsContentStopGetValueW
FsContentGetDefaultView
FsContentGetDefaultViewW
FsContentGetDefaultSortOrder
FsContentGetSupportedFieldFlags
EOF
)" "$exports"

# Statically linked: only libraries that every Windows installation has. A
# runtime library of the compiler (libstdc++, libgcc, winpthread) here would
# make the plug-in fail to load on a user's machine.
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll comctl32.dll comdlg32.dll
 ole32.dll oleaut32.dll wininet.dll msvcrt.dll version.dll uxtheme.dll "
imports=$(printf '%s\n' "$tables" | awk '/DLL Name:/ { print tolower($3) }' | LC_ALL=C sort -u)
foreign=""
for dll in $imports; do
    case "$system_dlls" in *" $dll "*) ;; *) foreign+="$dll " ;; esac
done
if [ -z "$imports" ]; then
    wt_fail "imports only system libraries" "objdump shows no import table"
elif [ -n "$foreign" ]; then
    wt_fail "imports only system libraries" "imports $foreign(all: $(echo $imports))"
else
    wt_check "imports only system libraries" "" ""
fi

# --- drive letters in the root listing -------------------------------------

echo "root listing"
wt_fat_image "$WT_WORK/fixed.img" 2048 FIXEDVOL 1a2b3c4d
wt_fat_image "$WT_WORK/removable.img" 1440 FLOPPYVOL 0badf00d 12

# Letter, drive type, volume. The plug-in lists fixed and removable disks only.
wt_drives_reset
wt_drive d floppy "$WT_WORK/removable.img"
wt_drive e cdrom
wt_drive g network
wt_drive k hd "$WT_WORK/fixed.img"
wt_drive r ramdisk
wt_drives_apply

# The set-up as the system sees it; a difference here is the harness's fault.
out=$(wt_host <<'EOF'
drives
volume D
volume K
EOF
)
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    # Images mapped as plain files: no label or serial of their own.
    out=$(printf '%s\n' "$out" | sed -E 's/^(volume\t[A-Z]:)\t.*\t(mkfs\.fat)$/\1\t-\t\2/')
    volumes=$'volume\tD:\t-\tmkfs.fat\nvolume\tK:\t-\tmkfs.fat'
else
    volumes=$'volume\tD:\tFLOPPYVOL\t0BAD-F00D\tFAT\tmkfs.fat\nvolume\tK:\tFIXEDVOL\t1A2B-3C4D\tFAT\tmkfs.fat'
fi
wt_check "drive set-up as Wine reports it" "$(cat <<EOF
drive	C:	3
drive	D:	2
drive	E:	5
drive	G:	4
drive	K:	3
drive	R:	6
drive	Z:	4
$volumes
unloaded
EOF
)" "$out"

# Only the letter and the folder attribute are written; FsFindFirstW cleared
# the record, so the other times stay zero and the last-write time is "none".
root_listing=$(cat <<'EOF'
entry	C:	00000010	0	1601-01-01T00:00:00	1601-01-01T00:00:00	-
entry	D:	00000010	0	1601-01-01T00:00:00	1601-01-01T00:00:00	-
entry	K:	00000010	0	1601-01-01T00:00:00	1601-01-01T00:00:00	-
EOF
)
unicode=$(wt_host <<'EOF'
initw
params
list \
EOF
)
wt_check "root lists fixed and removable drives in letter order" "$(cat <<EOF
initw	0
params
$root_listing
list-end	0
unloaded
EOF
)" "$unicode"

ansi=$(wt_host <<'EOF'
inita
params
lista \
EOF
)
# The ANSI listing adds the byte length of each name; without it, it must be
# the Unicode listing.
wt_check "ANSI listing equals the Unicode one" "$unicode" \
    "$(printf '%s\n' "$ansi" | sed -e 's/^inita/initw/' -e 's/^\(entry\t.*\)\t2$/\1/')"

# No local disk at all: c: becomes a network drive as well.
wt_drives_reset
wt_drive e cdrom
wt_drive g network
wt_drives_apply network
wt_check "no fixed or removable drive gives an empty root" "$(cat <<'EOF'
drive	C:	4
drive	E:	5
drive	G:	4
drive	Z:	4
initw	0
params
list-failed	18
list-failed	18
unloaded
EOF
)" "$(wt_host <<'EOF'
drives
initw
params
list \
lista \
EOF
)"

# Back to the usual set-up for everything below: c: fixed, d: a FAT volume.
wt_drives_reset
wt_drive d hd "$WT_WORK/fixed.img"
wt_drives_apply
root_listing=$(cat <<'EOF'
entry	C:	00000010	0	1601-01-01T00:00:00	1601-01-01T00:00:00	-
entry	D:	00000010	0	1601-01-01T00:00:00	1601-01-01T00:00:00	-
EOF
)

# --- root name ---------------------------------------------------------------

echo "root name"
# Buffer size, then what the plug-in wrote (\0 for the terminating zero) and
# the byte just past the buffer, which must stay untouched.
rootname_cases=(
    "0||X"
    "1|\\0|X"
    "5|Eras\\0|X"
    "12|Erased file\\0|X"
    "13|Erased files\\0|X"
    "64|Erased files\\0|X"
)
script="" expected=""
for row in "${rootname_cases[@]}"; do
    IFS='|' read -r size shown after <<<"$row"
    script+="rootname $size"$'\n'
    expected+="rootname	$shown	$after"$'\n'
done
wt_check "FsGetDefRootName cuts to the buffer" "${expected}unloaded" "$(wt_host <<<"$script")"

# --- execute verbs and the rescan entry ----------------------------------------

echo "execute"
# Remote name, verb, result, remote name afterwards. -2 (FS_EXEC_SYMLINK) with
# the name cut after its last backslash is the rescan; -1 (FS_EXEC_YOURSELF)
# leaves the item to the host; 1 (FS_EXEC_ERROR) refuses the verb; 0 for
# properties of a path without a drive.
exec_cases=(
    '\D:\:: Rescan this disk ::|open|-2|\D:\'
    '\D:\:: Rescan this disk ::|OPEN|-2|\D:\'
    '\d:\:: Rescan this disk ::|oPeN|-2|\d:\'
    '\D:\dir\sub\:: Rescan this disk ::|open|-2|\D:\dir\sub\'
    '\D:\:: Rescan this disk ::|openx|1|\D:\:: Rescan this disk ::'
    '\D:\:: Rescan this disk ::|ope|1|\D:\:: Rescan this disk ::'
    '\D:\:: Rescan this disk ::|open |1|\D:\:: Rescan this disk ::'
    '\D:\:: Rescan this disk ::||1|\D:\:: Rescan this disk ::'
    '\D:\:: Rescan this disk ::|properties x|1|\D:\:: Rescan this disk ::'
    '\D:\file.txt|open|-1|\D:\file.txt'
    '\D:\:: rescan this disk ::|open|-1|\D:\:: rescan this disk ::'
    '\D:\:: Rescan this disk :: |open|-1|\D:\:: Rescan this disk :: '
    '\D:\:: Rescan this disk ::\|open|-1|\D:\:: Rescan this disk ::\'
    ':: Rescan this disk ::|open|-1|:: Rescan this disk ::'
    '\D:|open|-1|\D:'
    '\1:\x|Properties|0|\1:\x'
    '\1:|PROPERTIES|0|\1:'
)
script=$'initw\nparams\n' expected=$'initw\t0\nparams\n'
for row in "${exec_cases[@]}"; do
    IFS='|' read -r remote verb result after <<<"$row"
    script+="exec \"$remote\" \"$verb\""$'\n'
    expected+="exec	$result	$after"$'\n'
done
# The ANSI entry converts the cut name back into the caller's buffer.
script+=$'execa "\\D:\\:: Rescan this disk ::" open\nexeca "\\D:\\:: Rescan this disk ::" openx\n'
expected+=$'execa\t-2\t\\D:\\\nexeca\t1\t\\D:\\:: Rescan this disk ::\n'
wt_check "FsExecuteFileW verbs and the rescan entry" "${expected}unloaded" "$(wt_host <<<"$script")"

# --- icons ---------------------------------------------------------------------

echo "icons"
# Remote name, icon flags (1 small), result and icon: the rescan entry gets the
# plug-in's own icon (1, FS_ICON_EXTRACTED), a drive root the system's icon of
# that drive (2, FS_ICON_EXTRACTED_DESTROY), everything else the default (0).
icon_cases=(
    'icon|\D:\:: Rescan this disk ::|1|1|16x16'
    'icon|\D:\:: Rescan this disk ::|0|1|32x32'
    'icon|\D:\dir\:: Rescan this disk ::|1|1|16x16'
    'icona|\D:\:: Rescan this disk ::|0|1|32x32'
    'icon|\D:\:: rescan this disk ::|1|0|none'
    'icon|\D:\file.txt|1|0|none'
    'icon|\D:\|1|2|16x16'
    'icon|\D:\|0|2|32x32'
    'icona|\C:\|1|2|16x16'
    'icon|\1:\dir\|1|0|none'
    'icon|\|1|0|none'
)
script=$'initw\nparams\n' expected=$'initw\t0\nparams\n'
for row in "${icon_cases[@]}"; do
    IFS='|' read -r cmd remote flags result icon <<<"$row"
    script+="$cmd \"$remote\" $flags"$'\n'
    expected+="$cmd	$result	$icon"$'\n'
done
wt_check "custom icons" "${expected}unloaded" "$(wt_host <<<"$script")"

# --- copy checks that come before any reading ---------------------------------

echo "copy checks"
# Copy flags: 1 overwrite, 2 resume, 4 move. Running operation: 2 single file,
# 3 several files. A copy onto the disk it comes from is refused with a
# message, and only a multi-file copy is stopped by it (5).
mkdir -p "$WINEPREFIX/drive_c/kestrova-tests"
touch "$WINEPREFIX/drive_c/kestrova-tests/exists.txt"
wt_check "GetFile refusals" "$(cat <<EOF
initw	0
params
get	6
get	6
status	start	2
$WT_SAME_DISK
get	0
$WT_SAME_DISK
get	0
status	end	2
status	start	3
$WT_SAME_DISK
get	5
status	end	3
$WT_SAME_DISK
get	5
$WT_SAME_DISK
geta	5
get	1
get	1
get	2
get	2
unloaded
EOF
)" "$(wt_host <<'EOF'
initw
params
get \D:\x.txt C:\kestrova-tests\new.txt 4
get \D:\x.txt D:\x.txt 2
status start 2
get \D:\x.txt D:\out\x.txt 0
get \D:\x.txt d:\x.txt 1
status end 2
status start 3
get \D:\dir\x.txt D:\x.txt 1
status end 3
get \D:\x.txt D:\x.txt 0
geta \D:\x.txt D:\x.txt 0
get \D:\nothing.txt C:\kestrova-tests\exists.txt 0
get \D C:\kestrova-tests\exists.txt 0
get \D C:\kestrova-tests\new.txt 0
get "" C:\kestrova-tests\new.txt 1
EOF
)"

# --- listings that fail, and the text search --------------------------------

echo "listings that fail"
# Malformed drive parts fail with ERROR_READ_FAULT (30) and no message.
script=$'initw\nparams\n' expected=$'initw\t0\nparams\n'
for path in '\D' '\1:' '\1:\dir' 'D:' 'D:\' '\@:' '\[:' '\:' '\\' '\D\:' ''; do
    script+="list \"$path\""$'\n'
    expected+=$'list-failed\t30\n'
done
wt_check "malformed drive parts fail with error 30" "${expected}unloaded" "$(wt_host <<<"$script")"

# While the host searches for text, the plug-in says once that it cannot, and
# lists nothing but the root; a drive listing fails with error 18 before the
# drive part is even looked at. Afterwards \D is malformed again.
wt_check "text search" "$(cat <<EOF
initw	0
params
request	7	8	$WT_TITLE	Can't search for text in erased files	0
status	start	14
list-failed	18
list-failed	18
$root_listing
list-end	0
status	end	14
list-failed	30
unloaded
EOF
)" "$(wt_host <<'EOF'
initw
params
status start 14
list \D:
list \D
list \
status end 14
list \D
EOF
)"

# The message goes to the callbacks of the last initialisation: ANSI after
# FsInit, Unicode after FsInit followed by FsInitW.
wt_check "messages follow the last initialisation" "$(cat <<EOF
inita	0
params
request-ansi	7	8	$WT_TITLE	Can't search for text in erased files	0
statusa	start	14
list-failed	18
statusa	end	14
initw	0
request	7	8	$WT_TITLE	Can't search for text in erased files	0
status	start	14
unloaded
EOF
)" "$(wt_host <<'EOF'
inita
params
statusa start 14
lista \D:
statusa end 14
initw
status start 14
EOF
)"

# --- robustness -----------------------------------------------------------------

echo "robustness"
# Null pointers: no crash, and the results of a missing name or verb (an empty
# name is no drive and no rescan entry; an empty verb is no verb).
wt_check "null pointers" "$(cat <<'EOF'
initw	0
params
null	FsFindFirstW(null, null)	invalid
null	FsFindFirstW(\, null)	invalid
null	FsFindFirstW(null, record)	invalid	30
null	FsFindFirst(null, null)	invalid
null	FsFindNext(null, null)	0
null	FsFindNext(null, record)	0
null	FsFindNextW(null, record)	0
null	FsFindClose(invalid)	0
null	FsExecuteFileW(null, null)	1
null	FsExecuteFileW(null, open)	-1
null	FsExecuteFileW(null, properties)	0
null	FsExecuteFile(null, open)	-1
null	FsExecuteFile(null, null)	1
null	FsGetFileW(null, null)	2
null	FsGetFile(null, null)	2
null	FsStatusInfo(null)
null	FsExtractCustomIconW(null, null)	0
null	FsExtractCustomIcon(null, null)	0
null	FsExtractCustomIconW(\C:\, null)	0
null	FsGetDefRootName(null or empty)	untouched
findnext-null	0	0
unloaded
EOF
)" "$(wt_host <<'EOF'
initw
params
null-calls
findnext-null
EOF
)"

# A host that lists before it hands over its parameters, or never initialises:
# nothing can be shown, nothing crashes, and the calls that need no texts
# answer as usual.
wt_check "calls before initialisation" "$(cat <<EOF
$root_listing
list-end	0
list-failed	30
status	start	14
list-failed	18
status	end	14
exec	1	\D:\x
rootname	Eras\0	X
initw	0
$root_listing
list-end	0
list-failed	30
params
exec	-2	\D:\\
unloaded
EOF
)" "$(wt_host <<'EOF'
list \
list \1:
status start 14
list \D:
status end 14
exec \D:\x openx
rootname 5
initw
list \
list \1:
params
exec "\D:\:: Rescan this disk ::" open
EOF
)"

wt_end
