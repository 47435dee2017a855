#!/usr/bin/env bash
# The committed exFAT fixture image through the real plug-in under Wine, on a
# drive letter over a loop device. Wine reads no exFAT structures: it calls
# the volume "NTFS" (with the label and serial of the drive folder's files),
# so the plug-in must tell exFAT by the boot sector. Checked here: the whole
# tree equals the expected listing; every erased file copies out with the
# bytes that smart recovery reads (the default options) and the times the
# manifest gives. Its properties sheets are looked at in test_properties.sh,
# which has a display.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
FX=$(wt_fixture_dir exfat)
OUT=$WT_WORK/drives/o
EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"

wt_copy_drives "$FX" d:exfat_basic

wt_fx listing "$FX" exfat_basic >"$EXPECT/listing" || wt_die "cannot read the expected listing"

# Per erased file: the Windows path inside the drive, the path of the copy
# below O:\, the sha256 of the smart reading, the size, creation and
# last-write time (UTC, as the plug-in gives them to the system; compared to
# the second, since the 10 ms fields give creation times half-way through one).
python3 - "$FX/exfat_basic.manifest.json" "$FX/exfat_basic.img" >"$EXPECT/plan" <<'PY'
import hashlib, json, sys
m = json.load(open(sys.argv[1]))
v = m['volume']
step = v['cluster_bytes']
heap = v['cluster_heap_sector'] * v['bytes_per_sector']
with open(sys.argv[2], 'rb') as img:
    for item in m['items']:
        if item['kind'] != 'file' or not item['erased'] or not item['listed_path'] or not item['size'] \
                or item['original'] is None:
            continue
        out = bytearray()
        for first, last in item['recovery']['smart_clusters']:
            for c in range(first, last + 1):
                img.seek(heap + (c - 2) * step)
                out += img.read(step)
        data = bytes(out[:item['size']])
        path = item['listed_path']
        folder, _, leaf = path.rpartition('/')
        local = path if len(leaf.encode()) <= 255 else (folder + '/' if folder else '') + 'long name.txt'
        print('\t'.join([path.replace('/', '\\'), local.replace('/', '\\'), hashlib.sha256(data).hexdigest(),
                         str(item['size']), item['entry']['created'], item['entry']['modified']]))
PY

script=$'initw\nparams\necho == volume\nvolume D\necho == tree\nlistr \\D:\nwatch-settime\necho == copies\n'
script+=$(wt_copy_plan script D O: <"$EXPECT/plan")$'\n'
script+=$'echo == end\n'
log=$(wt_host <<<"$script")

echo "identification"
# The system's name for the volume (the fifth field; the sixth is the boot
# sector's OEM name): Wine says NTFS, so only the boot sector can tell the
# plug-in that this is exFAT. The tree below shows that it did.
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "Wine calls the exFAT volume NTFS" "no loop devices: Wine reports the image file as a volume of Z:"
else
    wt_check "Wine calls the exFAT volume NTFS" "NTFS" \
        "$(wt_section volume <<<"$log" | grep $'^volume\t' | cut -f5)"
fi

echo "listing"
wt_check "exfat_basic lists as expected" "$(wt_expected_tree "$EXPECT/listing" --zero-time-none)" \
    "$(wt_section tree <<<"$log" | grep -v $'^watch-settime\t' | wt_tree --zero-time-none)"

echo "recovery"
wt_check "times asked for, and the size and last-write time the system reports" \
    "$(wt_copy_plan expected D O: <"$EXPECT/plan")" "$(wt_section copies <<<"$log" | wt_copy_log --seconds)"
wt_check "the bytes of every recovered file" \
    "$(cut -f1,3 "$EXPECT/plan")" \
    "$(while IFS=$'\t' read -r win local _; do
           printf '%s\t%s\n' "$win" "$(sha256sum "$OUT/${local//\\//}" 2>/dev/null | cut -d' ' -f1)"
       done <"$EXPECT/plan")"

wt_end
