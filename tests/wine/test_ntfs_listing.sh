#!/usr/bin/env bash
# The committed NTFS fixture images listed through the real plug-in under
# Wine: each image on its own drive letter over a loop device, the whole tree
# below the drive compared with the image's expected listing. Around it: the
# label and serial the system reports for an NTFS volume, a rescan after a
# file was erased on the device while the plug-in stayed loaded, and the
# images that must not list.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_ntfs_fixtures
FX=$WT_NTFS_FIXTURES

# D: gets a writable copy of ntfs_basic: the rescan check erases a file on it.
cp --sparse=always "$FX/ntfs_basic.img" "$WT_WORK/ntfs_basic.img"
chmod u+w "$WT_WORK/ntfs_basic.img"

drive_table=(
    "d|hd|$WT_WORK/ntfs_basic.img|rw"
    "e|hd|$FX/ntfs_frag.img|ro"
    "f|hd|$FX/ntfs_4k.img|ro"
    "g|hd|$FX/ntfs_hostile_fixup.img|ro"
    "h|hd|$FX/ntfs_hostile_run91.img|ro"
    "i|hd|$FX/ntfs_hostile_len0.img|ro"
    "j|hd|$FX/ntfs_hostile_selflist.img|ro"
    "k|hd|$FX/ntfs_hostile_cycle.img|ro"
    "l|hd|$FX/ntfs_hostile_nobitmap.img|ro"
    "m|hd|$FX/ntfs_hostile_recsize0.img|ro"
)
listed=(D:ntfs_basic E:ntfs_frag F:ntfs_4k G:ntfs_hostile_fixup H:ntfs_hostile_run91 I:ntfs_hostile_len0
    J:ntfs_hostile_selflist K:ntfs_hostile_cycle)

EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"
{
    for pair in "${listed[@]}"; do
        printf '%s\tlisting\t%s\t%s\n' "$EXPECT/${pair#*:}.listing" "$FX" "${pair#*:}"
    done
} | wt_fx batch || wt_die "cannot read the fixtures' expectations"

# Wine reads no NTFS structures: it calls the volume NTFS and takes label and
# serial from two files in the drive's folder. They say what $Volume and the
# boot sector say, as Windows would report them.
read -r LABEL SERIAL < <(python3 - "$FX/ntfs_basic.manifest.json" <<'PY'
import json, sys
v = json.load(open(sys.argv[1]))['volume']
print(v['label'], v['serial'][-8:])
PY
)

wt_drives_reset
for row in "${drive_table[@]}"; do
    IFS='|' read -r letter type image mode <<<"$row"
    wt_drive "$letter" "$type" "$image" "$mode"
done
printf '%s\n' "$LABEL" >"$WT_WORK/drives/d/.windows-label"
printf '%s\n' "$SERIAL" >"$WT_WORK/drives/d/.windows-serial"
wt_drives_apply

echo "listings"
script=$'initw\nparams\necho == volume\nvolume D\n'
for pair in "${listed[@]}"; do
    script+="echo == ${pair%%:*}"$'\n'"listr \\${pair%%:*}:"$'\n'
done
script+=$'echo == failing\nlist \\L:\nlist \\M:\n'
log=$(wt_host <<<"$script")

if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "D: is an NTFS volume with the label and serial the system reports" \
        "no loop devices: Wine reports the image files as volumes of Z:"
else
    wt_check "D: is an NTFS volume with the label and serial the system reports" \
        "$(printf 'volume\tD:\t%s\t%s-%s\tNTFS\tNTFS' "$LABEL" "${SERIAL:0:4}" "${SERIAL:4:4}")" \
        "$(printf '%s\n' "$log" | wt_section volume)"
fi
for pair in "${listed[@]}"; do
    letter=${pair%%:*} image=${pair#*:}
    wt_check "$image on $letter: lists as expected" "$(wt_expected_tree "$EXPECT/$image.listing" --zero-time-none)" \
        "$(printf '%s\n' "$log" | wt_section "$letter" | wt_tree --zero-time-none)"
done
# $Bitmap without runs (the scan fails, status 9) and a boot sector whose
# record size is 0 (status 8): no listing and no message.
wt_check "volumes that cannot be listed" "$(printf 'list-failed\t30\nlist-failed\t30\nunloaded')" \
    "$(printf '%s\n' "$log" | wt_section failing | grep -v $'^progress\t')"

# --- rescan --------------------------------------------------------------------

# The existing file Docs/Kept.txt is erased on D:'s device the way Windows
# erases it (in-use flag cleared, sequence number raised) while the plug-in
# stays loaded; the kept scan does not show it, the rescan does.
echo "rescan"
KEPT_ENTRY=$WT_WORK/kept.entry
erase_kept() {
    python3 - "$(readlink "$WINEPREFIX/dosdevices/d::")" "$FX/ntfs_basic.manifest.json" "$KEPT_ENTRY" <<'PY' ||
import json, os, struct, sys
device, manifest, out = sys.argv[1:4]
m = json.load(open(manifest))
v = m['volume']
item = next(i for i in m['items'] if i['path'] == 'Docs/Kept.txt')
offset = v['mft_cluster'] * v['cluster_bytes'] + item['record'] * v['mft_record_bytes']
fd = os.open(device, os.O_RDWR)
# Sequence number at 0x10, flags at 0x16 (bit 0: in use); neither is a word
# the update sequence protects.
record = bytearray(os.pread(fd, 0x18, offset))
sequence, = struct.unpack_from('<H', record, 0x10)
flags, = struct.unpack_from('<H', record, 0x16)
struct.pack_into('<H', record, 0x10, (sequence + 1) & 0xFFFF)
struct.pack_into('<H', record, 0x16, flags & ~1)
os.pwrite(fd, bytes(record[0x10:0x18]), offset + 0x10)
os.fsync(fd)
os.close(fd)
with open(out, 'w') as f:
    f.write('\t'.join(['entry', 'Docs/Kept.txt', '%08x' % item['attributes'], str(item['size']), item['created'],
                       item['accessed'], item['modified']]) + '\n')
PY
        wt_fail "erase Docs/Kept.txt on the device" "the patch failed"
}
wt_host_handshake "$WT_WORK/live.log" erase_kept <<EOF
initw
params
echo == first
listr \\D:
$(wt_handshake_lines)
echo == kept
listr \\D:
echo == rescan
exec "\\D:\\:: Rescan this disk ::" open
listr \\D:
EOF
live=$(cat "$WT_WORK/live.log")

before=$(wt_expected_tree "$EXPECT/ntfs_basic.listing" --zero-time-none)
after=$(
    printf '%s\n' "$WT_RESCAN"
    { wt_found_entry --zero-time-none; cat "$EXPECT/ntfs_basic.listing" "$KEPT_ENTRY" 2>/dev/null; } | LC_ALL=C sort
    echo "listr-end"
    echo "unloaded"
)
wt_check_rescan "$live" "$before" "$after" --zero-time-none

wt_end
