#!/usr/bin/env bash
# Copies out of the NTFS fixture images through the real plug-in under Wine,
# each image on a drive letter over a loop device: every listed erased file
# (by each of its names) compared byte for byte with what the image's
# manifest says, the times the plug-in sets (NTFS keeps UTC, so they go to
# the file unchanged) and the last-write time the system reports; then a
# folder request, the same disk, a destination that cannot be written, a
# name longer than a Windows path holds, and the sparse file of 4 GiB in
# ntfs_basic, whose empty stretches must stay holes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_ntfs_fixtures
FX=$WT_NTFS_FIXTURES
OUT=$WT_WORK/drives/o
EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"

sources=(D:ntfs_basic E:ntfs_frag F:ntfs_4k G:ntfs_hostile_run91)
wt_copy_drives "$FX" "${sources[@]}"

# The plan of one image from its manifest: per copy the Windows path inside
# the drive, the path of the copy below O:\IMAGE, the expected sha256, size,
# creation and last-write time. A name longer than the host's file system
# allows (255 bytes of UTF-8) is copied to a shorter one.
plan() {
    python3 - "$FX/$1.manifest.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
for item in m['items']:
    data = item.get('data')
    if item['kind'] != 'file' or not item['erased'] or not data or 'marked_clusters' in item:
        continue
    sha = item['sha256'] if data['intact'] else data['read_now_sha256']
    for path in item['listed_paths']:
        folder, _, leaf = path.rpartition('/')
        local = path if len(leaf.encode()) <= 255 else (folder + '/' if folder else '') + 'long name.txt'
        print('\t'.join([path.replace('/', '\\'), local.replace('/', '\\'), sha, str(item['size']),
                         item['created'], item['modified']]))
PY
}

script=$'initw\nparams\n'
for pair in "${sources[@]}"; do script+="list \\${pair%%:*}:"$'\n'; done
script+=$'watch-settime\n'
for pair in "${sources[@]}"; do
    letter=${pair%%:*} image=${pair#*:}
    plan "$image" >"$EXPECT/$image.plan"
    script+="echo == $image"$'\n'
    script+=$(wt_copy_plan script "$letter" "O:\\$image" <"$EXPECT/$image.plan")$'\n'
    wt_copy_plan expected "$letter" "O:\\$image" .0000000 <"$EXPECT/$image.plan" >"$EXPECT/$image.times"
done
# Copy flags: 1 overwrite. Operations: 3 several files.
script+=$(cat <<'EOF'

echo == folder
get \D:\Docs O:\folder\Docs 0
get \D:\Archive O:\folder\Archive 1
echo == same disk
status start 3
get "\D:\Docs\Report.txt" "D:\Report.txt" 0
status end 3
echo == unwritable
get "\D:\Docs\Report.txt" "O:\blocker\sub\Report.txt" 0
get "\D:\Docs\Report.txt" "O:\taken" 1
echo == too long
get "\D:\Docs\Report.txt" "O:\long\LONGNAME.txt" 0
get "\D:\Docs\Report.txt" "O:\long\LONGNAME.txt" 0
echo == holes
get "\D:\Huge.bin" "O:\holes\Huge.bin" 0
EOF
)
# A name of 300 units: longer than a Windows name (255) and, in O:\long\,
# than MAX_PATH holds; what is left is 251 units, the extension kept.
long_name=$(printf 'a%.0s' $(seq 300))
script=${script//LONGNAME/$long_name}
fitted=$(printf 'a%.0s' $(seq 247)).txt
# A file where the output folder would be made, and a folder where the
# output file would be written: neither can be written.
printf 'x' >"$OUT/blocker"
mkdir -p "$OUT/taken"
log=$(wt_host <<<"$script")

section() { wt_section "$1" <<<"$log" | wt_copy_log; }

echo "recovered files"
for pair in "${sources[@]}"; do
    image=${pair#*:}
    wt_check "$image: the times asked for and the size and last-write time the system reports" \
        "$(cat "$EXPECT/$image.times")" "$(section "$image")"
    wt_check "$image: the bytes of every recovered file" \
        "$(cut -f1,3 "$EXPECT/$image.plan")" \
        "$(while IFS=$'\t' read -r win local _; do
               path=$OUT/$image/${local//\\//}
               printf '%s\t%s\n' "$win" "$(sha256sum "$path" 2>/dev/null | cut -d' ' -f1)"
           done <"$EXPECT/$image.plan")"
done

echo "copy outcomes"
wt_check "folders (existing, erased) are not found and nothing is written" "$(printf 'get\t2\nget\t2')" \
    "$(section folder; [ ! -e "$OUT/folder" ] || echo "O:\\folder exists")"
wt_check "the same disk: a message and 5" "$(cat <<EOF
status	start	3
$WT_SAME_DISK
get	5
status	end	3
EOF
)" "$(section "same disk")"
# FS_FILE_WRITEERROR is 4; no empty file is left behind.
wt_check "a destination that cannot be written: write error, nothing left" \
    "$(printf 'get\t4\nget\t4\nblocker is a file\ntaken is an empty folder')" \
    "$(section unwritable
       [ -f "$OUT/blocker" ] && [ "$(cat "$OUT/blocker")" = x ] && echo "blocker is a file"
       [ -d "$OUT/taken" ] && [ -z "$(ls -A "$OUT/taken")" ] && echo "taken is an empty folder")"

wt_check "names too long for MAX_PATH are shortened, a second copy beside the first" \
    "$(printf 'get\t0\nget\t0\nshortened\nbeside')" \
    "$(section "too long" | grep -v '^settime'
       report=$(sha256sum "$OUT/long/$fitted" | cut -d' ' -f1)
       [ "$report" = "$(awk -F'\t' '$1 == "Docs\\Report.txt" { print $3 }' "$EXPECT/ntfs_basic.plan")" ] && echo shortened
       [ -f "$OUT/long/$(printf 'a%.0s' $(seq 243)) (1).txt" ] && echo beside)"
# The sparse file of 4 GiB: the stretches the run list leaves empty stay
# holes on the host's disk; the length is the file's.
wt_check "a sparse file is written with holes" "$(printf 'get\t0\nunloaded\n4294979584\nfew blocks')" \
    "$(section holes | grep -v '^settime'
       stat -c %s "$OUT/holes/Huge.bin"
       [ "$(stat -c %b "$OUT/holes/Huge.bin")" -lt 2048 ] && echo "few blocks")"

wt_end
