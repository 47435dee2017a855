#!/usr/bin/env bash
# The content fields of the real plug-in under Wine, asked for as the file
# manager asks: the supported fields and the default view; then for every item
# of the condition fixtures (FAT16, exFAT, NTFS) each field at once with "delay
# if slow", and the delayed ones on a thread of the host's own while its main
# thread lists the folder again. The answers must be those of the
# command-line tool over the same images: damage, condition and taken-by from
# `kestrova ls --condition --json`, the start from `kestrova info --json`.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
KESTROVA=$WT_ROOT/build/native/tools/kestrova/kestrova
[ -x "$KESTROVA" ] || wt_die "missing $KESTROVA (run scripts/build.sh first)"
wt_fixtures
wt_ntfs_fixtures
EXFAT_FIXTURES=$(wt_fixture_dir exfat)

# letter, image
volumes=(
    "d|$WT_FIXTURES/condition16.img"
    "e|$EXFAT_FIXTURES/exfat_condition.img"
    "f|$WT_NTFS_FIXTURES/ntfs_condition.img"
)
wt_drives_reset
for v in "${volumes[@]}"; do
    IFS='|' read -r letter image <<<"$v"
    wt_drive "$letter" hd "$image" ro
done
wt_drives_apply

script=$'initw\nparams\necho == fields\nfields\necho == view\nview\nviewa\nview 20\n'
for v in "${volumes[@]}"; do
    IFS='|' read -r letter image <<<"$v"
    L=${letter^^}
    script+="echo == $letter root"$'\n'"values \\$L:"$'\n'
    script+="echo == $letter erased"$'\n'"values \\$L:\\Erased"$'\n'
done
script+=$'echo == calls\n'
script+=$'value \\D:\\Erased\\Taken.jpg 2 1\nvalue \\D:\\Erased\\Taken.jpg 2 0\n'
script+=$'valuea \\D:\\Erased\\Taken.jpg 1 0\nvaluea \\D:\\Erased\\Half.jpg 0 0\nvaluea \\D:\\Erased\\Half.jpg 3 0\n'
script+=$'value \\D:\\Erased\\Nothing.jpg 0 0\nvalue \\D:\\Erased\\Half.jpg 9 0\nvalue \\Q:\\x 0 0\n'
script+=$'value-stop \\D:\\Erased\\Half.jpg 2\nvalue-stop \\F:\\Erased\\Half.jpg 1\n'
script+=$'echo == end\n'
log=$(wt_host <<<"$script")

echo "fields and view"
wt_check "the supported fields: name, type, units, flags, sort order" "$(printf '%s\n' \
    $'field\t0\tDamage\t1\t\t0\t1' \
    $'field\t1\tCondition\t8\t\t0\t1' \
    $'field\t2\tTaken by\t8\t\t0\t1' \
    $'field\t3\tStart\t2\t\t0\t1' \
    $'fields-end\t4\t0')" "$(wt_section fields <<<"$log")"
view_tail=$'[=tc.size]\\n[=tc.writedate] [=tc.writetime]\\n[=<fs>.Damage]\\n[=<fs>.Condition]\tSize\\nDate\\nDamage\\nCondition\t148,23,-60,110,-50,90\t-1|0'
wt_check "the default view shows name, size, date, damage and condition" "$(printf '%s\n' \
    $'view\t1\t'"$view_tail" $'viewa\t1\t'"$view_tail" $'view\t0\t\t\t\t')" "$(wt_section view <<<"$log")"

# What the tool says of the same items, as the host's "fv" lines: name,
# field, first answer (fast call), final answer and value. Damage and start
# answer at once; condition and taken-by are delayed first.
expected_values() {
    local image=$1 folder=$2 rescan=$3
    "$KESTROVA" ls --condition --json "$image" ${folder:+"$folder"} >"$WT_WORK/ls.json" ||
        wt_die "kestrova ls failed on $image"
    : >"$WT_WORK/info.json"
    python3 - "$WT_WORK/ls.json" <<'PY' | while IFS= read -r path; do
import json, sys
for line in open(sys.argv[1]):
    line = line.strip()
    if line:
        print(json.loads(line)['path'])
PY
        "$KESTROVA" info --json "$image" "$path" >>"$WT_WORK/info.json" || wt_die "kestrova info failed on $path"
        echo >>"$WT_WORK/info.json"
    done
    python3 - "$WT_WORK/ls.json" "$WT_WORK/info.json" "$rescan" <<'PY'
import json, sys
ls = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
info = {}
text = open(sys.argv[2]).read()
decoder = json.JSONDecoder()
at = 0
while True:
    while at < len(text) and text[at].isspace():
        at += 1
    if at >= len(text):
        break
    record, at = decoder.raw_decode(text, at)
    info[record['path']] = record
out = []
def line(name, field, first, final, value):
    out.append('\t'.join(['fv', name, field, str(first), str(final), value]))
if sys.argv[3] == '1':
    name = ':: Rescan this disk ::'
    line(name, 'Damage', -3, -3, '-')
    line(name, 'Condition', 0, -3, '-')
    line(name, 'Taken by', 0, -3, '-')
    line(name, 'Start', -3, -3, '-')
for e in ls:
    name = e['name']
    d = e.get('damage')
    line(name, 'Damage', *((1, 1, str(d)) if d is not None else (-3, -3, '-')))
    c = e.get('condition')
    line(name, 'Condition', *((0, 11, c) if c else (0, -3, '-')))
    t = e.get('taken_by') or []
    if t:
        shown = '\\' + t[0].replace('/', '\\')
        if len(t) > 1:
            shown += ' and %d more' % (len(t) - 1)
        line(name, 'Taken by', 0, 11, shown)
    else:
        line(name, 'Taken by', 0, -3, '-')
    i = info.get(e['path'], {})
    s = i.get('start_cluster', i.get('mft_record'))
    line(name, 'Start', *((2, 2, str(s)) if s is not None else (-3, -3, '-')))
for l in out:
    print(l)
PY
}

echo "values against the tool"
for v in "${volumes[@]}"; do
    IFS='|' read -r letter image <<<"$v"
    for folder in root erased; do
        dir=""
        rescan=1
        if [ "$folder" = erased ]; then dir=Erased; rescan=0; fi
        expected=$(expected_values "$image" "$dir" "$rescan" | LC_ALL=C sort)
        count=$(printf '%s\n' "$expected" | awk -F'\t' '{ print $2 }' | sort -u | wc -l)
        actual=$(wt_section "$letter $folder" <<<"$log" | grep -v '^progress' | LC_ALL=C sort)
        wt_check "$(basename "$image") $folder: every field of every item as the tool says" \
            "$expected"$'\n'"values-end	$count" "$actual"
    done
done

echo "single calls"
wt_check "fast and slow calls, ANSI values, unknown items and fields, stops" "$(printf '%s\n' \
    $'value\t\\D:\\Erased\\Taken.jpg\t2\t0\t-' \
    $'value\t\\D:\\Erased\\Taken.jpg\t2\t11\t\\Live\\Taker.bin' \
    $'valuea\t\\D:\\Erased\\Taken.jpg\t1\t8\toverwritten' \
    $'valuea\t\\D:\\Erased\\Half.jpg\t0\t1\t50' \
    "valuea	\\D:\\Erased\\Half.jpg	3	2	$(printf '%s\n' "$log" | awk -F'\t' '$1 == "fv" && $2 == "Half.jpg" && $3 == "Start" { print $6; exit }')" \
    $'value\t\\D:\\Erased\\Nothing.jpg\t0\t-2\t-' \
    $'value\t\\D:\\Erased\\Half.jpg\t9\t-1\t-' \
    $'value\t\\Q:\\x\t0\t-2\t-' \
    $'value-stop\t\\D:\\Erased\\Half.jpg\tok\t11\t\\Live\\Back.bin' \
    $'value-stop\t\\F:\\Erased\\Half.jpg\tok\t11\tgood')" "$(wt_section calls <<<"$log" | grep -v '^progress')"

wt_end
