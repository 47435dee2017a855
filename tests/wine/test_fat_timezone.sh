#!/usr/bin/env bash
# FAT volumes store local time; the host's find data and the times set on a
# recovered file are UTC. The FAT16 fixture is listed and one erased file
# copied out twice, with the machine in UTC and in a zone 5:30 ahead of it:
# every time of the second run lies 5:30 before that of the first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_fixtures
FX=$WT_FIXTURES

wt_drives_reset
wt_drive d hd "$FX/fat16.img" ro
wt_drive o hd
wt_drives_apply
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "FAT times in another time zone" "no loop devices: Wine sees no FAT volume"
    wt_end
    exit 0
fi

# One host run per zone: the whole tree, then a copy with its SetFileTime
# call logged. A POSIX zone string needs no zone database: "XST-5:30" is
# 5 hours 30 minutes ahead of UTC, without daylight saving.
run_in_zone() {
    wt_host --env "TZ=$1" <<EOF
initw
params
listr \\D:
watch-settime
get "\\D:\\One byte.txt" "O:\\$2\\One byte.txt" 0
EOF
}
utc=$(run_in_zone UTC0 utc)
ahead=$(run_in_zone XST-5:30 ahead)

# Times of entry lines (created, modified, accessed) and of the settime line
# (creation, last-write), one per line, as seconds since 1970.
times_of() {
    python3 -c '
import sys, datetime
for line in sys.stdin:
    f = line.rstrip("\n").split("\t")
    if f[0] == "entry":
        name, stamps = f[1], f[4:7]
    elif f[0] == "settime":
        name, stamps = "settime", [f[2], f[4]]
    else:
        continue
    out = []
    for s in stamps:
        try:
            t = datetime.datetime.strptime(s[:19], "%Y-%m-%dT%H:%M:%S")
            out.append(str(int((t - datetime.datetime(1970, 1, 1)).total_seconds())))
        except ValueError:
            out.append(s)
    print(name + "\t" + "\t".join(out))
'
}

shifted=$(times_of <<<"$ahead")
expected=$(times_of <<<"$utc" | awk -F'\t' -v OFS='\t' '{
    for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+$/ && $i > 0) $i -= 19800
    print }')
wt_check "the UTC run listed and copied" "yes" \
    "$( (grep -q '^entry' <<<"$utc" && grep -q '^settime' <<<"$utc") && echo yes || echo no)"
wt_check "5:30 ahead of UTC: find data and SetFileTime 5:30 earlier" "$expected" "$shifted"
wt_end
