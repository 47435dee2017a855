#!/usr/bin/env bash
# Copies out of the FAT fixture images through the real plug-in under Wine,
# onto a drive letter backed by a folder of the host: every erased file the
# images list, with the default options (smart recovery, file-type matching),
# compared byte for byte with what the image's ground truth says the volume
# holds for it, with its times as stored; and the copy's other outcomes:
# folders, the same disk, progress and abort, existing targets, a missing
# destination drive.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_fixtures
FX=$WT_FIXTURES
OUT=$WT_WORK/drives/o
EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"

# Source letter and image. D: holds FAT16, whose files the copy checks below
# use; E: FAT32 with the start clusters that only file-type matching finds.
sources=(D:fat16 E:fat32 F:fat12 G:fat12_last)

wt_copy_drives "$FX" "${sources[@]}"
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    # Wine calls an image mapped as a plain file an unknown volume: there is
    # no FAT volume to copy from.
    wt_skip "copies out of the FAT fixture images" "no loop devices: Wine sees no FAT volume"
    wt_end
    exit 0
fi

# Every expectation first, in one run of the fixture reader: the host runs
# below then follow each other while Wine's services are still up.
{
    for pair in "${sources[@]}"; do
        image=${pair#*:}
        printf '%s\trecovery-plan\t%s\t%s\n' "$EXPECT/$image.plan" "$FX" "$image"
        printf '%s\trecovered\t%s\t%s\t%s\texpected\n' "$EXPECT/$image.recovered" "$FX" "$image" "$OUT/$image"
    done
    printf '%s\texpected-bytes\t%s\tfat16\tSeveral MiB.bin\t%s\n' "$EXPECT/several.out" "$FX" "$EXPECT/several.bin"
} | wt_fx batch || wt_die "cannot read the fixtures' expectations"

# --- the host run ------------------------------------------------------------

# Each source is listed first, so that its scan is done before the copies
# (the host shows a folder before anything in it is copied). Then every
# listed erased file is copied to O:\IMAGE\PATH, and the file's size and
# times are read back as the system reports them. "settime" shows the times
# the plug-in asks the system to set: Wine on Linux keeps no creation time
# (it reports the last-write time instead), so the creation time can only be
# seen there.
script=$'initw\nparams\n'
for pair in "${sources[@]}"; do script+="list \\${pair%%:*}:"$'\n'; done
script+=$'watch-settime\n'
for pair in "${sources[@]}"; do
    letter=${pair%%:*} image=${pair#*:}
    # The fixture reader's plan (path, size, times) in the form of a copy plan.
    while IFS=$'\t' read -r path size created modified _; do
        printf '%s\t%s\t-\t%s\t%s\t%s\n' "${path//\//\\}" "${path//\//\\}" "$size" "$created" "$modified"
    done <"$EXPECT/$image.plan" >"$EXPECT/$image.copies"
    script+="echo == $image"$'\n'
    script+=$(wt_copy_plan script "$letter" "O:\\$image" <"$EXPECT/$image.copies")$'\n'
    wt_copy_plan expected "$letter" "O:\\$image" .0000000 <"$EXPECT/$image.copies" >"$EXPECT/$image.times"
done
# Copy flags: 1 overwrite. Operations: 2 one file, 3 several files.
script+=$(cat <<'EOF'

echo == folder
get \D:\Docs O:\folder\Docs 0
get \E:\HighZeroed O:\folder\HighZeroed 1
echo == same disk
status start 2
get "\D:\One byte.txt" "D:\One byte.txt" 0
get "\D:\One byte.txt" "d:\out\One byte.txt" 1
status end 2
status start 3
get "\D:\Nine clusters.bin" "D:\Nine clusters.bin" 0
status end 3
echo == progress
get "\D:\Several MiB.bin" "O:\progress\Several MiB.bin" 0
echo == abort
abort-at 50
get "\D:\Several MiB.bin" "O:\abort\partial.bin" 0
abort-at -1
get "\D:\Several MiB.bin" "O:\abort\partial.bin" 0
get "\D:\Several MiB.bin" "O:\abort\next.bin" 0
echo == overwrite
get "\D:\Nine clusters.bin" "O:\overwrite\One byte.txt" 0
get "\D:\One byte.txt" "O:\overwrite\One byte.txt" 0
get "\D:\One byte.txt" "O:\overwrite\One byte.txt" 1
echo == missing drive
get "\D:\One byte.txt" "Q:\One byte.txt" 0
get "\D:\One byte.txt" "Q:\folder\One byte.txt" 1
EOF
)
log=$(wt_host <<<"$script")

# The same fixture reader on what arrived in O:'s folder.
{
    for pair in "${sources[@]}"; do
        image=${pair#*:}
        printf '%s\trecovered\t%s\t%s\t%s\n' "$WT_WORK/$image.recovered" "$FX" "$image" "$OUT/$image"
    done
    printf '%s\tpartial\t%s\t%s\n' "$WT_WORK/partial" "$OUT/abort/partial.bin" "$EXPECT/several.bin"
    printf '%s\tpartial\t%s\t%s\n' "$WT_WORK/next" "$OUT/abort/next.bin" "$EXPECT/several.bin"
    printf '%s\tpartial\t%s\t%s\n' "$WT_WORK/progress" "$OUT/progress/Several MiB.bin" "$EXPECT/several.bin"
} | wt_fx batch || wt_die "cannot compare the recovered files"

# The log of one section without progress lines; settime and stat lines cut
# to the fields compared (the access time and Wine's creation time left out).
section() { wt_section "$1" <<<"$log" | wt_copy_log; }

# --- recovered files -----------------------------------------------------------

echo "recovered files"
for pair in "${sources[@]}"; do
    image=${pair#*:}
    wt_check "$image: times asked for and the size and last-write time the system reports" \
        "$(cat "$EXPECT/$image.times")" "$(section "$image")"
    # File, which read the ground truth expects (the true start where
    # file-type matching finds it), verdict, last-write time on the host.
    wt_check "$image: bytes and last-write time of every recovered file" \
        "$(grep -v $'\tfrom_true_start\t' "$EXPECT/$image.recovered" || true)" \
        "$(grep -v $'\tfrom_true_start\t' "$WT_WORK/$image.recovered" || true)"
    if grep -q $'\tfrom_true_start\t' "$EXPECT/$image.recovered"; then
        wt_check "$image: file-type matching finds the true start clusters" \
            "$(grep $'\tfrom_true_start\t' "$EXPECT/$image.recovered")" \
            "$(grep $'\tfrom_true_start\t' "$WT_WORK/$image.recovered" || true)"
    fi
done

# --- the other outcomes of a copy -------------------------------------------------

echo "copy outcomes"
wt_check "folders (existing, erased) are not found and nothing is written" "$(printf 'get\t2\nget\t2')" \
    "$(section folder; [ ! -e "$OUT/folder" ] || echo "O:\\folder exists")"

wt_check "the same disk: a message, then 0 for one file and 5 for several" "$(cat <<EOF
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
EOF
)" "$(section "same disk"; ls -A "$WT_WORK/drives/d")"

# Percentages of the copy's own callbacks: from 0 to 100, never back.
progress_summary() {
    wt_section "$1" <<<"$log" | awk -F'\t' -v src="$2" -v dst="$3" '
        $1 == "progress" {
            n++
            if ($3 != src || $4 != dst) names = "other names"
            if (n == 1) first = $5
            if (n > 1 && $5 + 0 < last + 0) down = 1
            if (n > 1 && $5 != last) steps++
            last = $5
            if (stopped) after++
            if ($6 == "abort") { aborts++; abortAt = $5; stopped = 1 }
        }
        $1 == "get" { results = results " " $2; stopped = 0 }
        END {
            printf "from %s to %s, %s, %s, %s\n", first, last, (down ? "goes back" : "never back"),
                names ? names : "the names of the copy", (steps >= 10 ? "10 steps or more" : "fewer than 10 steps")
            if (aborts) printf "abort answered %d time(s), at %s%%; callbacks after it: %d\n", aborts,
                (abortAt >= 50 && abortAt < 100) ? "50-99" : abortAt, after
            printf "results:%s\n", results
        }'
}
wt_check "progress of a copy" "$(cat <<'EOF'
from 0 to 100, never back, the names of the copy, 10 steps or more
results: 0
the whole file
EOF
)" "$(progress_summary progress '\D:\Several MiB.bin' 'O:\progress\Several MiB.bin'; cat "$WT_WORK/progress")"

# Abort midway: FS_FILE_USERABORT, the part written so far stays (the rest of
# the file is zeros); the next copy onto it without the overwrite flag is
# refused (1) and leaves it alone; a copy to another name works.
wt_check "abort midway leaves the partial file; the next copy works" "$(cat <<'EOF'
abort answered 1 time(s), at 50-99%; callbacks after it: 0
results: 5 1 0
a part of the file, the rest zeros
the whole file
EOF
)" "$(progress_summary abort '\D:\Several MiB.bin' 'O:\abort\partial.bin' | tail -n +2
    sed 's/, size [^,]*//' "$WT_WORK/partial"; cat "$WT_WORK/next")"

# An existing target: 1 without the overwrite flag, replaced with it (and cut
# to the new size).
times_of() { awk -F'\t' -v p="$1" '$1 == p { print $3 ".0000000\t" $4 ".0000000" }' "$EXPECT/fat16.plan"; }
wt_check "an existing target needs the overwrite flag" "$(cat <<EOF
settime	O:\overwrite\One byte.txt	$(times_of "Nine clusters.bin")
get	0
get	1
settime	O:\overwrite\One byte.txt	$(times_of "One byte.txt")
get	0
the original's bytes
EOF
)" "$(section overwrite
    cmp -s "$OUT/overwrite/One byte.txt" "$FX/fat16.orig/One byte.txt" && echo "the original's bytes" ||
        echo "not the original's bytes ($(stat -c %s "$OUT/overwrite/One byte.txt") bytes)")"

wt_check "a destination on a drive that does not exist: write error" "$(printf 'get\t4\nget\t4\nunloaded')" \
    "$(section "missing drive")"

wt_end
