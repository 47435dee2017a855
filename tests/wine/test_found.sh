#!/usr/bin/env bash
# Files found by their content through the real plug-in under Wine: the
# quick-formatted FAT32 card of tests/fixtures/found on a drive letter over a
# loop device. Its root shows the special folder; inside it every original
# that the card's manifest marks as whole and contiguous in free clusters is
# listed under its type's folder, named by its start sector, with its size;
# a found JPEG copies out byte-identical, dated by its EXIF DateTimeOriginal.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

FOLDER='## Found by content'

wt_begin
wt_display_start
FX=$(wt_fixture_dir found)
OUT=$WT_WORK/drives/o
EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"

wt_copy_drives "$FX" e:found_fat32
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "files found by content on the FAT32 card" "no loop devices: Wine sees no FAT volume"
    wt_end
    exit 0
fi

# From the manifest: every whole original as "TYPE/SECTOR.TYPE<TAB>size"
# (sorted), and the JPEG with an EXIF date to copy: its path, sha256 and
# date as the host prints it.
python3 - "$FX/found_fat32.manifest.json" "$EXPECT" <<'PY'
import json, os, sys, time
m = json.load(open(sys.argv[1]))
whole = [f for f in m['files'] if f['whole'] and 'erased_entry' not in f]
with open(os.path.join(sys.argv[2], 'listing'), 'w') as out:
    for line in sorted('%s/%010d.%s\t%d' % (f['type'], f['start_sector'], f['type'], f['size']) for f in whole):
        print(line, file=out)
jpeg = next(f for f in whole if f['type'] == 'jpg' and 'time' in f)
with open(os.path.join(sys.argv[2], 'jpeg'), 'w') as out:
    print('%010d.jpg\t%s\t%d\t%s' % (jpeg['start_sector'], jpeg['sha256'], jpeg['size'],
                                     time.strftime('%Y-%m-%dT%H:%M:%S', time.gmtime(jpeg['time']))), file=out)
PY
IFS=$'\t' read -r jpeg sha size taken <"$EXPECT/jpeg"

script=$'initw\nparams\nwatch-settime\necho == root\nlist \\E:\n'
script+="echo == found"$'\n'"listr \"\\E:\\$FOLDER\""$'\n'
script+=$'echo == copy\n'
script+="get \"\\E:\\$FOLDER\\jpg\\$jpeg\" \"O:\\found.jpg\" 0"$'\n'
script+=$'stat "O:\\found.jpg"\necho == sheet\n'
script+=$'dialog "File properties" 30\npage 1\ncontrols\n'
script+="shot $(wt_winpath "$WT_WORK/found-1.png")"$'\n'
script+=$'press cancel\ndialog-end\n'
script+="exec \"\\E:\\$FOLDER\\jpg\\$jpeg\" properties"$'\n'
script+=$'echo == end\n'
log=$(wt_host <<<"$script")

echo "listing"
wt_check "the root shows the folder, with the folder attribute" "$FOLDER	folder" \
    "$(wt_section root <<<"$log" | awk -F'\t' -v f="$FOLDER" '$1 == "entry" && $2 == f {
           print $2 "\t" (substr($3, 7, 1) ~ /[13579bdf]/ ? "folder" : "not a folder") }')"
# Entries of the search that are originals (TYPE/NAME), with their sizes;
# other entries (broken finds, type folders) are not compared here.
wt_check "every whole original is listed under its type, named by its start sector" \
    "$(cat "$EXPECT/listing")" \
    "$(wt_section found <<<"$log" | awk -F'\t' '$1 == "entry" { print $2 "\t" $4 }' | LC_ALL=C sort |
       grep -F -x -f "$EXPECT/listing" || true)"
wt_check "the search ends its listing without failures" "listr-end" \
    "$(wt_section found <<<"$log" | grep -v -e $'^entry\t' -e $'^progress\t' || true)"

echo "recovery"
wt_check "the found JPEG: result, size and last-write time (its EXIF date)" \
    "$(printf 'get\t0\nstat\tO:\\found.jpg\t%s\t%s' "$size" "$taken")" \
    "$(wt_section copy <<<"$log" | wt_copy_log --seconds | grep -v $'^settime\t')"
wt_check "the found JPEG's bytes" "$sha" "$(sha256sum "$OUT/found.jpg" 2>/dev/null | cut -d' ' -f1)"

echo "properties"
# The Clusters page of a found file: where it starts and what it was found
# as, in place of the file system's entry figures; its clusters are free.
sector=$((10#${jpeg%.jpg}))
wt_check "the Clusters page: start sector, type, damage and no live file" \
    "$(printf '2004=0 %%\n2006=%s\n2007=jpg\n2121=no live file' "$sector")" \
    "$(wt_section sheet <<<"$log" | awk -F'\t' '$1 == "control" && $2 == 1 && ($3 == 2006 || $3 == 2007 || $3 == 2004 || $3 == 2121) {
          print $3 "=" (($6 == "-") ? $5 : $6) }' | LC_ALL=C sort)"
[ -s "$WT_WORK/found-1.png" ] || wt_fail "screenshot of the Clusters page" "not written"

echo "German"
# With the German library the folder carries its German name, and the page
# its German texts.
PLUGIN_DIR=$WT_WORK/plugin
mkdir -p "$PLUGIN_DIR/Languages"
cp "$WT_DLL" "$PLUGIN_DIR/"
cp "$WT_BUILD/Languages/Deutsch.dll" "$PLUGIN_DIR/Languages/"
wt_reg_add "$WT_SETTINGS_KEY" Language REG_SZ Deutsch.dll
GERMAN='## Nach Inhalt gefunden'
script=$'initw\nparams\necho == root\nlist \\E:\necho == sheet\n'
script+=$'dialog "Dateieigenschaften" 30\npage 1\ncontrols\n'
script+="shot $(wt_winpath "$WT_WORK/found-de-1.png")"$'\n'
script+=$'press cancel\ndialog-end\n'
script+="exec \"\\E:\\$GERMAN\\jpg\\$jpeg\" properties"$'\n'
script+=$'echo == end\n'
log=$(wt_host --plugin "$PLUGIN_DIR/Kestrova.wfx64" <<<"$script")
wt_check "German: the root shows the folder by its German name" "$GERMAN" \
    "$(wt_section root <<<"$log" | awk -F'\t' -v f="$GERMAN" '$1 == "entry" && $2 == f { print $2 }')"
wt_check "German: the Clusters page of a found file" "$(printf '2006=%s\n2007=jpg' "$sector")" \
    "$(wt_section sheet <<<"$log" | awk -F'\t' '$1 == "control" && $2 == 1 && ($3 == 2006 || $3 == 2007) {
          print $3 "=" (($6 == "-") ? $5 : $6) }' | LC_ALL=C sort)"
[ -s "$WT_WORK/found-de-1.png" ] || wt_fail "German screenshot of the Clusters page" "not written"

wt_end
