#!/usr/bin/env bash
# The committed FAT fixture images listed through the real plug-in under Wine:
# each image on its own drive letter over a loop device, the whole tree below
# the drive as the host program walks it, compared with the image's expected
# listing (names, sizes, attributes, the three times). Around it: the volumes
# as the system reports them, the rescan entry on a volume changed while the
# plug-in stays loaded, volumes that are no FAT volume or cannot be read, and
# hostile images that must list and end.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

command -v mdel >/dev/null || wt_die "needs mtools (mdel)"
command -v mke2fs >/dev/null || wt_die "needs e2fsprogs (mke2fs)"

wt_begin
wt_fixtures
FX=$WT_FIXTURES

# D: gets a writable copy of the FAT32 image: the rescan check erases a file
# on it. Two volumes that are no FAT volume: zeros, and an ext2 file system.
cp --sparse=always "$FX/fat32.img" "$WT_WORK/fat32.img"
chmod u+w "$WT_WORK/fat32.img"
truncate -s 2M "$WT_WORK/zeros.img"
mke2fs -q -F -t ext2 -L OTHERFS "$WT_WORK/ext2.img" 2048 >/dev/null

# Letter, drive type, image, loop device mode (ro: read-only). T: and V: are
# the devices that go away while the plug-in is loaded.
drive_table=(
    "d|hd|$WT_WORK/fat32.img|rw"
    "e|floppy|$FX/fat12.img|ro"
    "f|hd|$FX/fat16.img|ro"
    "g|hd|$FX/fat12_last.img|ro"
    "h|hd|$FX/fat16_last.img|ro"
    "i|hd|$FX/hostile_loop.img|ro"
    "j|hd|$FX/hostile_cycle.img|ro"
    "k|hd|$FX/hostile_truncated.img|ro"
    "l|hd|$FX/hostile_names.img|ro"
    "m|hd|$FX/hostile_bps256.img|ro"
    "n|hd|$FX/hostile_spc3.img|ro"
    "p|hd|$WT_WORK/zeros.img|rw"
    "r|hd|$WT_WORK/ext2.img|rw"
    "s|hd||"
    "t|hd|$FX/fat12_last.img|ro"
    "v|hd|$FX/fat12_last.img|ro"
)
# Letter and image of every volume that must list as its expected listing.
listed=(D:fat32 E:fat12 F:fat16 G:fat12_last H:fat16_last I:hostile_loop J:hostile_cycle K:hostile_truncated
    L:hostile_names)

# Every expectation first, in one run of the fixture reader: the host runs
# below then follow each other while Wine's services are still up.
EXPECT=$WT_WORK/expect
mkdir -p "$EXPECT"
{
    for pair in "${listed[@]}"; do
        printf '%s\tlisting\t%s\t%s\n' "$EXPECT/${pair#*:}.listing" "$FX" "${pair#*:}"
    done
    for row in "${drive_table[@]}"; do
        IFS='|' read -r letter _ image _ <<<"$row"
        name=$(basename "${image:-none}" .img)
        if [ -f "$FX/$name.manifest.json" ]; then
            printf '%s\tvolume\t%s\t%s\t%s\n' "$EXPECT/$letter.volume" "$FX" "$name" "$letter"
        fi
    done
    printf '%s\tentry\t%s\tfat32\tKeep.txt\tKeep.txt\n' "$EXPECT/keep.entry" "$FX"
} | wt_fx batch || wt_die "cannot read the fixtures' expectations"

wt_drives_reset
for row in "${drive_table[@]}"; do
    IFS='|' read -r letter type image mode <<<"$row"
    if [ -n "$image" ]; then wt_drive "$letter" "$type" "$image" "$mode"; else wt_drive "$letter" "$type"; fi
done
# S: names an image that is not there.
ln -sfn "$WT_WORK/missing.img" "$WINEPREFIX/dosdevices/s::"
wt_drives_apply

MESSAGE_PREFIX="request	7	8	$WT_TITLE"

# --- the volumes as the system reports them, and their listings -------------------

echo "listings"
script=$'initw\nparams\necho == drives\ndrives\n'
for row in "${drive_table[@]}"; do
    IFS='|' read -r letter _ <<<"$row"
    script+="volume ${letter^^}"$'\n'
done
for pair in "${listed[@]}"; do
    script+="echo == ${pair%%:*}"$'\n'"listr \\${pair%%:*}:"$'\n'
done
# Rejected boot sectors (256 bytes per sector, 3 sectors per cluster), no FAT
# volume (zeros; ext2), an image that is not there, a letter that is not
# there at all.
script+=$(cat <<'EOF'
echo == failing
echo M: 256 bytes per sector
list \M:
echo N: 3 sectors per cluster
list \N:
echo P: zeros
list \P:
echo R: ext2
list \R:
echo S: missing image
list \S:
echo Q: no such drive
list \Q:
list \Q:\Folder
EOF
)
log=$(wt_host <<<"$script")

# The set-up first: a difference here is the harness's or Wine's, not the
# plug-in's. Wine reads label, serial and type from the boot sector of a FAT
# volume (the boot sector's label, not the root folder's label entry); it
# calls every other volume "NTFS" and gives it a made-up serial. Letters in
# table order, then C: and Z:.
expected_drives=$'drive\tC:\t3\n'
expected_volumes=""
for row in "${drive_table[@]}"; do
    IFS='|' read -r letter type image _ <<<"$row"
    [ "$type" = floppy ] && expected_drives+="drive	${letter^^}:	2"$'\n' || expected_drives+="drive	${letter^^}:	3"$'\n'
    case "$letter" in
        m | p | r | s) expected_volumes+="volume	${letter^^}:	-	-	NTFS"$'\n' ;;
        *) expected_volumes+=$(cat "$EXPECT/$letter.volume")$'\n' ;;
    esac
done
expected_drives+=$'drive\tZ:\t4'
actual_drives=$(printf '%s\n' "$log" | wt_section drives | grep $'^drive\t' | LC_ALL=C sort)
actual_volumes=$(printf '%s\n' "$log" | wt_section drives | grep $'^volume' |
    awk -F'\t' -v OFS='\t' '$5 == "NTFS" { print $1, $2, "-", "-", $5; next } { print $1, $2, $3, $4, $5 }')
wt_check "drive letters and types as Wine reports them" "$(printf '%s\n' "$expected_drives" | LC_ALL=C sort)" \
    "$actual_drives"
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "labels, serials and types as Wine reads them from the boot sectors" \
        "no loop devices: Wine reports every image mapped as a file as an unknown volume"
else
    wt_check "labels, serials and types as Wine reads them from the boot sectors" "${expected_volumes%$'\n'}" \
        "$actual_volumes"
fi

for pair in "${listed[@]}"; do
    letter=${pair%%:*} image=${pair#*:}
    fs=$(printf '%s\n' "$actual_volumes" | awk -F'\t' -v l="$letter:" '$2 == l { print $5 }')
    if [ "$WT_LOOP_FALLBACK" = 1 ] && [ "${fs#FAT}" = "$fs" ]; then
        wt_skip "$image on $letter: lists as expected" \
            "no loop devices: Wine calls the image file a volume of type '$fs', so there is no FAT volume to list"
        continue
    fi
    wt_check "$image on $letter: lists as expected" "$(wt_expected_tree "$EXPECT/$image.listing")" \
        "$(printf '%s\n' "$log" | wt_section "$letter" | wt_tree)"
done

# Rejected boot sectors and volumes that are no FAT volume fail without a
# message; a drive that cannot be opened says so. On M: Wine itself rejects
# the boot sector and reports an unknown volume; on N: it reports FAT and the
# plug-in's own boot-sector check rejects it. S: is an unknown volume to Wine
# as well, which Wine calls NTFS: the NTFS scanner opens its device, whose
# reads fail, and says that the disk could not be opened. Q: has no volume
# information at all. Devices that fail to open while Wine still calls them
# FAT follow below.
wt_check "volumes that cannot be listed" "$(cat <<EOF
echo	M: 256 bytes per sector
list-failed	30
echo	N: 3 sectors per cluster
list-failed	30
echo	P: zeros
list-failed	30
echo	R: ext2
list-failed	30
echo	S: missing image
$MESSAGE_PREFIX	Failed to open disk.	0
list-failed	30
echo	Q: no such drive
$MESSAGE_PREFIX	Failed to open disk.	0
list-failed	30
$MESSAGE_PREFIX	Failed to open disk.	0
list-failed	30
unloaded
EOF
)" "$(printf '%s\n' "$log" | wt_section failing | grep -v $'^progress\t')"

# --- rescan, and devices that go away -----------------------------------------

# One host run that stays loaded while this script changes the volumes: the
# host says when it has listed D:, waits until the changes are made, then
# lists again. T: and V: are not looked at by the plug-in before their
# devices go away; Wine read their boot sectors when it started.
echo "rescan and vanished devices"
if [ "$WT_LOOP_FALLBACK" = 1 ]; then
    wt_skip "rescan shows a file erased meanwhile" "no loop devices: no FAT volume to list"
    wt_end
    exit 0
fi
change_volumes() {
    # Keep.txt, an existing file of the FAT32 image, is erased through the
    # loop device the plug-in reads. T:'s device becomes a folder (opening it
    # as a disk is refused) and V:'s a device with nothing on it; Wine keeps
    # what it read of both when it started.
    MTOOLS_SKIP_CHECK=1 mdel -i "$(readlink "$WINEPREFIX/dosdevices/d::")" ::/Keep.txt 2>"$WT_WORK/mdel.err" ||
        wt_fail "erase Keep.txt with mdel" "$(cat "$WT_WORK/mdel.err")"
    mkdir -p "$WT_WORK/not-a-device"
    ln -sfn "$WT_WORK/not-a-device" "$WINEPREFIX/dosdevices/t::"
    ln -sfn /dev/null "$WINEPREFIX/dosdevices/v::"
}
wt_host_handshake "$WT_WORK/live.log" change_volumes <<EOF
initw
params
volume T
volume V
echo == first
listr \\D:
$(wt_handshake_lines)
echo == kept
listr \\D:
echo == rescan
exec "\\D:\\:: Rescan this disk ::" open
listr \\D:
echo == vanished
list \\T:
list \\V:
EOF
live=$(cat "$WT_WORK/live.log")

before=$(wt_expected_tree "$EXPECT/fat32.listing")
after=$(
    printf '%s\n' "$WT_RESCAN"
    { wt_found_entry; cat "$EXPECT/fat32.listing" "$EXPECT/keep.entry"; } | LC_ALL=C sort
    echo "listr-end"
)
wt_check_rescan "$live" "$before" "$after"
wt_check "devices that went away: the failed open is reported" "$(cat <<EOF
$MESSAGE_PREFIX	Disk access denied. Make sure you have Administrator privileges.	0
list-failed	30
$MESSAGE_PREFIX	Failed to open disk.	0
list-failed	30
unloaded
EOF
)" "$(printf '%s\n' "$live" | wt_section vanished | grep -v $'^progress\t')"

wt_end
