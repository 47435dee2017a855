#!/usr/bin/env bash
# Windows of the real plug-in under a virtual display, looked at by our host
# program while they are shown: the dialog watcher itself (on a message box
# of the host), then the properties sheets of FAT, NTFS and exFAT drives and
# files. Every
# page's controls are logged and compared; screenshots of every page are kept
# in the scratch folder (build/wine-tests/test_properties/shots).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_display_start
SHOTS=$WT_WORK/shots
mkdir -p "$SHOTS"

# --- the watcher, on a window of the host itself ---------------------------

echo "dialog watcher"
out=$(wt_host <<EOF
dialog "Watcher check" 20
controls
shot $(wt_winpath "$SHOTS/msgbox.png")
press ok
dialog-end
msgbox "Watcher check" "A message of the host"
dialog "Watcher check" 20
press cancel
dialog-end
msgbox "Watcher check" "Closed with Cancel"
dialog "No such window" 1
dialog-end
echo after
EOF
)
wt_check "a message box is found, logged, photographed and closed" "$(cat <<EOF
dialog-found	Watcher check	dialog
control	0	1088	Static		no-icon	visible	enabled
control	0	1	Button	OK	-	visible	enabled
control	0	2	Button	Cancel	-	visible	enabled
control	0	65535	Static	A message of the host	-	visible	enabled
shot	$(wt_winpath "$SHOTS/msgbox.png")	saved
press	ok
msgbox	ok
dialog-found	Watcher check	dialog
press	cancel
msgbox	cancel
dialog-missing	No such window
echo	after
unloaded
EOF
)" "$out"
[ -s "$SHOTS/msgbox.png" ] || wt_fail "screenshot written" "no $SHOTS/msgbox.png"

# --- FAT sheets -----------------------------------------------------------------

# The values of the sheets' controls in a host log: "ID=TEXT" for the ids
# asked for, in that order, of the page given ("-" for a control that is
# missing; check boxes and icon statics show their state).
values() {
    local page=$1
    shift
    awk -F'\t' -v page="$page" -v want="$*" '
        BEGIN { n = split(want, ids, " ") }
        $1 == "control" && $2 == page {
            v[$3] = ($6 == "-") ? $5 : $6
            if ($7 == "hidden") v[$3] = v[$3] " (hidden)"
        }
        END { for (i = 1; i <= n; i++) print ids[i] "=" ((ids[i] in v) ? v[ids[i]] : "-") }'
}

echo "FAT16 sheets"
wt_fixtures
wt_drives_reset
wt_drive f hd "$WT_FIXTURES/fat16.img" ro
wt_drives_apply
out=$(wt_host <<EOF
initw
params
echo == disk
dialog "Disk properties" 30
pages $(wt_winpath "$SHOTS/fat16-disk")
press ok
dialog-end
exec \\F: properties
echo == overwritten
dialog "File properties" 30
pages $(wt_winpath "$SHOTS/fat16-overwritten")
hover 2100 18 6
tip
shot $(wt_winpath "$SHOTS/fat16-overwritten-tip.png")
hover 2100 6 6
tip 1500
press cancel
dialog-end
exec \\F:\\Overwritten.bin properties
echo == folder
dialog "File properties" 30
controls
page 1
controls
press ok
dialog-end
exec \\F:\\Docs properties
echo == missing
exec "\\F:\\No such file" properties
echo == end
EOF
)
manifest=$WT_ROOT/tests/fixtures/fat/fat16.manifest.json
serial=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["volume"]["serial_text"])' "$manifest")
label=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["volume"]["boot_sector_label"])' "$manifest")
wt_check "disk sheet: one page with the volume's figures" "$(cat <<EOF
page	0	General
1=Disk Label:
501=$label
502=$serial
504=FAT16
505=2
506=12 288
507=6 133
508=8
509=512
1000=icon
exec	0	\\F:
EOF
)" "$(wt_section disk <<<"$out" | grep -E '^page'; wt_section disk <<<"$out" |
      values 0 1 501 502 504 505 506 507 508 509 1000; wt_section disk <<<"$out" | grep '^exec')"

# Overwritten.bin: three clusters, the second since taken by another file.
start=$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
print([i for i in m["items"] if i["path"] == "Overwritten.bin"][0]["entry"]["start_cluster"])' "$manifest")
wt_check "file sheet: General and Clusters of a partly overwritten file" "$(cat <<EOF
page	0	General
page	1	Clusters
1001=Overwritten.bin
1010=F:\\
1002=6/18/2020, 20:21:34
1005=12 000 bytes
1006=Erased
2029=unchecked
2030=checked
2031=unchecked
2032=unchecked
1000=icon
2002=$start
2003=3
2004=33 %
2005=4096 bytes
2100=
2110=icon
2111=icon
2121=\\Docs\\Later.txt
exec	0	\\F:\\Overwritten.bin
EOF
)" "$(wt_section overwritten <<<"$out" | grep -E '^page'
      wt_section overwritten <<<"$out" | values 0 1001 1010 1002 1005 1006 2029 2030 2031 2032 1000
      wt_section overwritten <<<"$out" | values 1 2002 2003 2004 2005 2100 2110 2111 2121
      wt_section overwritten <<<"$out" | grep '^exec')"

# The map's second square is the taken cluster: its tooltip names the live
# file that holds it; the free first square has none.
wt_check "a red square's tooltip names the file that took its cluster" "$(cat <<'EOF'
tip	\Docs\Later.txt
tip	-
EOF
)" "$(wt_section overwritten <<<"$out" | grep '^tip')"

wt_check "file sheet of a folder: no size, no damage" "$(cat <<EOF
1001=Docs
1005=
1006=Exists
2004=
exec	0	\\F:\\Docs
EOF
)" "$(wt_section folder <<<"$out" | values 0 1001 1005 1006
      wt_section folder <<<"$out" | values 1 2004
      wt_section folder <<<"$out" | grep '^exec')"

# No object, no sheet: the request fails instead of claiming a sheet.
wt_check "properties of a missing file show nothing and fail" "exec	1	\\F:\\No such file" \
    "$(wt_section missing <<<"$out")"
for shot in fat16-disk-0 fat16-overwritten-0 fat16-overwritten-1 fat16-overwritten-tip; do
    [ -s "$SHOTS/$shot.png" ] || wt_fail "screenshot $shot" "not written"
done

# --- NTFS sheets ---------------------------------------------------------------------

echo "NTFS sheets"
wt_ntfs_fixtures
NTFS_MANIFEST=$WT_ROOT/tests/fixtures/ntfs/ntfs_basic.manifest.json
# The manifest's figures for the checks below, one "name=value" a line.
eval "$(python3 - "$NTFS_MANIFEST" <<'PY'
import json, shlex, sys
m = json.load(open(sys.argv[1]))
v = m['volume']
def grouped(n):
    s = str(n)
    out = ''
    while len(s) > 3:
        out = ' ' + s[-3:] + out
        s = s[:-3]
    return s + out
items = {i['path']: i for i in m['items']}
over, packed = items['Overwritten.bin'], items['Packed/Text.txt']
values = {
    'N_LABEL': v['label'], 'N_SERIAL': v['serial'][-8:], 'N_SERIAL_TEXT': v['serial_text'],
    'N_VERSION': 'NTFS ' + v['version'], 'N_MFT_RECORD': v['mft_record_bytes'],
    'N_INDEX_RECORD': v['index_record_bytes'], 'N_CLUSTERS': grouped(v['cluster_count']),
    'N_SPC': v['sectors_per_cluster'], 'N_BPS': v['bytes_per_sector'],
    'N_CAPACITY': grouped(v['bytes_per_sector'] * v['total_sectors']), 'N_MIRROR': v['mft_mirror_cluster'],
    'N_SPT': v['sectors_per_track'], 'N_HEADS': v['heads'], 'N_CLUSTER_BYTES': v['cluster_bytes'],
    'O_RECORD': over['record'], 'O_SIZE': grouped(over['size']), 'O_DAMAGE': over['data']['damage'],
    'O_CLUSTERS': len(over['data']['in_use_map']),
    'P_RECORD': packed['record'], 'P_SIZE': grouped(packed['size']),
    'P_COMPRESSED': grouped(packed['data']['compressed_size']),
    'P_CLUSTERS': (packed['data']['compressed_size'] + v['cluster_bytes'] - 1) // v['cluster_bytes'],
}
for k, x in values.items():
    print(k + '=' + shlex.quote(str(x)))
PY
)"
wt_drives_reset
wt_drive d hd "$WT_NTFS_FIXTURES/ntfs_basic.img" ro
wt_drive m hd "$WT_NTFS_FIXTURES/ntfs_hostile_recsize0.img" ro
# Wine reads no NTFS structures: label and serial of the drive come from
# these files, as Windows would report them from $Volume and the boot sector.
printf '%s\n' "$N_LABEL" >"$WT_WORK/drives/d/.windows-label"
printf '%s\n' "$N_SERIAL" >"$WT_WORK/drives/d/.windows-serial"
wt_drives_apply
out=$(wt_host <<EOF
initw
params
echo == disk
dialog "Disk properties" 30
pages $(wt_winpath "$SHOTS/ntfs-disk")
press ok
dialog-end
exec \\D: properties
echo == overwritten
dialog "File properties" 30
pages $(wt_winpath "$SHOTS/ntfs-overwritten")
press ok
dialog-end
exec \\D:\\Overwritten.bin properties
echo == compressed
dialog "File properties" 30
pages $(wt_winpath "$SHOTS/ntfs-compressed")
press cancel
dialog-end
exec \\D:\\Packed\\Text.txt properties
echo == resident
dialog "File properties" 30
controls
page 1
controls
shot $(wt_winpath "$SHOTS/ntfs-resident-1.png")
press ok
dialog-end
exec \\D:\\Docs\\Tiny.txt properties
echo == orphans
dialog "File properties" 30
controls
page 1
controls
press ok
dialog-end
exec "\\D:\\## Broken Links" properties
echo == missing
exec "\\D:\\Docs\\No such file" properties
echo == rejected
exec \\M: properties
echo == end
EOF
)
wt_check "NTFS disk sheet: one page with the volume's figures" "$(cat <<EOF
page	0	General
1=Disk Label:
501=$N_LABEL
502=$N_SERIAL_TEXT
504=$N_VERSION
5=Bytes per MFT record:
505=$N_MFT_RECORD
6=Bytes per Index record:
506=$N_INDEX_RECORD
507=$N_CLUSTERS
508=$N_SPC
509=$N_BPS
510=$N_SPT
511=$N_HEADS
513=$N_CAPACITY
13=Mirror MFT start Cluster:
514=$N_MIRROR
1000=icon
exec	0	\\D:
EOF
)" "$(wt_section disk <<<"$out" | grep -E '^page'
      wt_section disk <<<"$out" | values 0 1 501 502 504 5 505 6 506 507 508 509 510 511 513 13 514 1000
      wt_section disk <<<"$out" | grep '^exec')"

# Overwritten.bin: 16 clusters, the first 8 since taken by Later.bin.
wt_check "NTFS file sheet of a half overwritten file" "$(cat <<EOF
page	0	General
page	1	Clusters
1001=Overwritten.bin
1010=D:\\
1002=11/21/2018, 00:59:59
1005=$O_SIZE bytes
5=Compressed Size: (hidden)
1009=
1006=Erased
2029=unchecked
2030=checked
2033=unchecked
2034=unchecked
1000=icon
2102=MFT Index:
2002=$O_RECORD
2003=$O_CLUSTERS
2004=$O_DAMAGE %
2005=$N_CLUSTER_BYTES bytes
2110=icon
2111=icon
exec	0	\\D:\\Overwritten.bin
EOF
)" "$(wt_section overwritten <<<"$out" | grep -E '^page'
      wt_section overwritten <<<"$out" | values 0 1001 1010 1002 1005 5 1009 1006 2029 2030 2033 2034 1000
      wt_section overwritten <<<"$out" | values 1 2102 2002 2003 2004 2005 2110 2111
      wt_section overwritten <<<"$out" | grep '^exec')"

wt_check "NTFS file sheet of a compressed file: its compressed size" "$(cat <<EOF
1001=Text.txt
1010=D:\\Packed\\
1005=$P_SIZE bytes
5=Compressed Size:
1009=${P_COMPRESSED} bytes
2033=checked
2034=unchecked
2002=$P_RECORD
2003=$P_CLUSTERS
exec	0	\\D:\\Packed\\Text.txt
EOF
)" "$(wt_section compressed <<<"$out" | values 0 1001 1010 1005 5 1009 2033 2034
      wt_section compressed <<<"$out" | values 1 2002 2003
      wt_section compressed <<<"$out" | grep '^exec')"

wt_check "NTFS file sheet of a resident file: no clusters" "$(cat <<EOF
1005=300 bytes
5=Compressed Size: (hidden)
2003=0
2004=0 %
exec	0	\\D:\\Docs\\Tiny.txt
EOF
)" "$(wt_section resident <<<"$out" | values 0 1005 5
      wt_section resident <<<"$out" | values 1 2003 2004
      wt_section resident <<<"$out" | grep '^exec')"

# The folder of orphans is the plug-in's own: it has no MFT record.
wt_check "NTFS file sheet of the orphans' folder: no record number" "$(cat <<EOF
1001=## Broken Links
1005=
2002=
2003=0
2004=
exec	0	\\D:\\## Broken Links
EOF
)" "$(wt_section orphans <<<"$out" | values 0 1001 1005
      wt_section orphans <<<"$out" | values 1 2002 2003 2004
      wt_section orphans <<<"$out" | grep '^exec')"

wt_check "NTFS properties of a missing file show nothing and fail" "exec	1	\\D:\\Docs\\No such file" \
    "$(wt_section missing <<<"$out")"
# A volume the scanner rejects has no figures: no sheet, no message (only
# failures to open the disk are told), and the request fails.
wt_check "NTFS properties of a rejected volume show nothing and fail" "exec	1	\\M:" \
    "$(wt_section rejected <<<"$out")"
for shot in ntfs-disk-0 ntfs-overwritten-0 ntfs-overwritten-1 ntfs-compressed-0 ntfs-compressed-1 ntfs-resident-1; do
    [ -s "$SHOTS/$shot.png" ] || wt_fail "screenshot $shot" "not written"
done

# --- exFAT sheets --------------------------------------------------------------------

echo "exFAT sheets"
EXFAT_FX=$(wt_fixture_dir exfat)
read -r X_LABEL X_SERIAL < <(python3 - "$WT_ROOT/tests/fixtures/exfat/exfat_basic.manifest.json" <<'PY'
import json, sys
v = json.load(open(sys.argv[1]))['volume']
print(v['label'].replace(' ', '_'), v['serial_text'])
PY
)
X_LABEL=${X_LABEL//_/ }
wt_drives_reset
wt_drive e hd "$EXFAT_FX/exfat_basic.img" ro
# Wine calls the volume NTFS and takes its label and serial from these files.
printf '%s\n' "$X_LABEL" >"$WT_WORK/drives/e/.windows-label"
printf '%s\n' "$X_SERIAL" >"$WT_WORK/drives/e/.windows-serial"
wt_drives_apply
out=$(wt_host <<EOF
initw
params
echo == disk
dialog "Disk properties" 30
pages $(wt_winpath "$SHOTS/exfat-disk")
press ok
dialog-end
exec \\E: properties
echo == overwritten
dialog "File properties" 30
pages $(wt_winpath "$SHOTS/exfat-overwritten")
press ok
dialog-end
exec \\E:\\Overwritten.bin properties
echo == split
dialog "File properties" 30
page 1
controls
shot $(wt_winpath "$SHOTS/exfat-split-1.png")
press cancel
dialog-end
exec \\E:\\Split.bin properties
echo == missing
exec "\\E:\\No such file" properties
echo == end
EOF
)
# The figures of the fixture's manifest (tests/fixtures/exfat): 512-byte
# sectors, 4096-byte clusters, the heap from sector 4096 with cluster 2. The
# drive was not listed yet: the bitmap's place comes from opening it.
wt_check "exFAT disk sheet: the places of FAT, bitmap and root folder" "$(cat <<EOF
page	0	General
501=$X_LABEL
502=$X_SERIAL
504=exFAT 1.00
505=1
515=2048
506=32 768
507=7 680
516=4 096
508=8
509=512
514=5
517=2
513=33 554 432
1000=icon
exec	0	\\E:
EOF
)" "$(wt_section disk <<<"$out" | grep -E '^page'
      wt_section disk <<<"$out" | values 0 501 502 504 505 515 506 507 516 508 509 514 517 513 1000
      wt_section disk <<<"$out" | grep '^exec')"
wt_check "exFAT file sheet of a contiguous file, half overwritten" "$(cat <<EOF
page	0	General
page	1	Clusters
1001=Overwritten.bin
1005=32 768 bytes
1006=Erased
2030=checked
2002=45
2006=4440
2003=8
2004=50 %
2005=4096 bytes
2035=checked
exec	0	\\E:\\Overwritten.bin
EOF
)" "$(wt_section overwritten <<<"$out" | grep -E '^page'
      wt_section overwritten <<<"$out" | values 0 1001 1005 1006 2030
      wt_section overwritten <<<"$out" | values 1 2002 2006 2003 2004 2005 2035
      wt_section overwritten <<<"$out" | grep '^exec')"
wt_check "exFAT file sheet of a file in a FAT chain" "$(cat <<EOF
2002=31
2006=4328
2003=6
2004=0 %
2035=unchecked
exec	0	\\E:\\Split.bin
EOF
)" "$(wt_section split <<<"$out" | values 1 2002 2006 2003 2004 2035
      wt_section split <<<"$out" | grep '^exec')"
wt_check "exFAT properties of a missing file show nothing and fail" "exec	1	\\E:\\No such file" \
    "$(wt_section missing <<<"$out" | grep -v $'^progress\t')"
for shot in exfat-disk-0 exfat-overwritten-0 exfat-overwritten-1 exfat-split-1; do
    [ -s "$SHOTS/$shot.png" ] || wt_fail "screenshot $shot" "not written"
done

# --- a file taller than 65,535 map pixels ------------------------------------------

echo "FAT32 file of 170,000 clusters"
big=$WT_WORK/big32.img
# 512-byte clusters: one sector each.
rm -f "$big"
mkfs.fat -C -F 32 -s 1 -n BIGFILES -i 0b16f11e "$big" 112640 >/dev/null || wt_die "mkfs.fat failed for $big"
mmd -i "$big" ::SUB
head -c $((170000 * 512)) /dev/zero | tr '\0' 'K' >"$WT_WORK/big.bin"
mcopy -i "$big" "$WT_WORK/big.bin" "::Big file.bin"
mdel -i "$big" "::Big file.bin"
# Existing data takes the file's first 8,500 clusters (5 %) again: they are
# chained in both FATs as a later file's would be.
python3 - "$big" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    reserved, fats = struct.unpack_from("<H", boot, 0x0E)[0], boot[0x10]
    fat_sectors = struct.unpack_from("<I", boot, 0x24)[0]
    start = 4  # after the root folder (2) and SUB (3)
    for n in range(fats):
        base = (reserved + n * fat_sectors) * 512
        for c in range(start, start + 8500):
            f.seek(base + 4 * c)
            f.write(struct.pack("<I", c + 1 if c < start + 8499 else 0x0FFFFFFF))
PY
rm -f "$WT_WORK/big.bin"
wt_drives_reset
wt_drive g hd "$big"
wt_drives_apply
out=$(wt_host <<EOF
initw
params
list \\G:
dialog "File properties" 30
page 1
controls
shot $(wt_winpath "$SHOTS/big-top.png")
thumb 2100 end
shot $(wt_winpath "$SHOTS/big-end.png")
scroll 2100 0 3
press ok
dialog-end
exec "\\G:\\Big file.bin" properties
EOF
)
wt_check "a large file's map: figures" "$(cat <<EOF
2003=170 000
2004=5 %
2005=512 bytes
EOF
)" "$(values 1 2003 2004 2005 <<<"$out")"
# The thumb dragged to the end: the position goes past 65,535 pixels, which
# the 16 bits of the scroll message cannot carry, and the map follows it to
# the end of the scroll range (its maximum less the page, plus one).
scrolls=$(grep "^scroll" <<<"$out" || true)
end=$(awk -F'\t' 'NR == 1 { print ($3 > 65535 && $3 == $5 - $6 + 1) ? "end" : "stuck at " $3 " of " $5 }' <<<"$scrolls")
wt_check "the map scrolls to its end beyond 65,535 pixels" "end" "$end"
back=$(awk -F'\t' 'NR == 1 { p = $3 } NR == 2 { print p - $3 }' <<<"$scrolls")
wt_check "three lines up move back 36 pixels" "36" "$back"
wt_check "the sheet closes" "exec	0	\\G:\\Big file.bin" "$(grep '^exec' <<<"$out")"

# --- a page from a language library -------------------------------------------

echo "a language library's page"
plugin_dir=$WT_WORK/plugin
mkdir -p "$plugin_dir/Languages"
cp "$WT_DLL" "$plugin_dir/Kestrova.wfx64"
cp "$WT_BUILD/tests/wine/TestLanguage.dll" "$plugin_dir/Languages/Deutsch-Test.dll"
wt_drives_reset
wt_drive f hd "$WT_FIXTURES/fat16.img" ro
wt_drives_apply
wt_reg_add "$WT_SETTINGS_KEY" Language REG_SZ Deutsch-Test.dll
out=$(wt_host --plugin "$plugin_dir/Kestrova.wfx64" <<EOF
initw
params
dialog "Disk properties" 30
pages $(wt_winpath "$SHOTS/language-disk")
press ok
dialog-end
exec \\F: properties
EOF
)
wt_check "the disk page comes from the language library" "$(cat <<EOF
page	0	Allgemein
1=Datenträger:
2=Serial number:
501=KESTROVA16
EOF
)" "$(grep '^page' <<<"$out"; values 0 1 2 501 <<<"$out")"
wt_reg_delete_key "$WT_SETTINGS_KEY"

wt_end
