#!/usr/bin/env bash
# Every dialog and sheet of the real plug-in, in English and in German, under
# a virtual display: the About dialog, the three pages of the options sheet,
# and the disk and file sheets of FAT, NTFS and exFAT volumes. On each page
# our host program measures every visible text in its control's own font, as
# the control lays it out, against the control's room (the language list:
# each column against its texts, all columns against the list); any text cut
# off is a failure that names the sheet, the page, the control and the text.
# Screenshots of every page are kept in the scratch folder
# (build/wine-tests/test_layout/shots).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_display_start
SHOTS=$WT_WORK/shots
mkdir -p "$SHOTS"

# The plug-in as the build places it, with the German library.
PLUGIN_DIR=$WT_WORK/plugin
mkdir -p "$PLUGIN_DIR/Languages"
cp "$WT_DLL" "$PLUGIN_DIR/"
cp "$WT_BUILD/Languages/Deutsch.dll" "$PLUGIN_DIR/Languages/"

wt_fixtures
wt_ntfs_fixtures
EXFAT_FX=$(wt_fixture_dir exfat)
wt_drives_reset
wt_drive f hd "$WT_FIXTURES/fat16.img" ro
wt_drive d hd "$WT_NTFS_FIXTURES/ntfs_basic.img" ro
wt_drive e hd "$EXFAT_FX/exfat_basic.img" ro
wt_drives_apply

# fit_steps NAME PAGES — measures and photographs each page of the window.
fit_steps() {
    local n
    for ((n = 0; n < $2; n++)); do
        printf 'page %d\nfit\nshot %s\n' "$n" "$(wt_winpath "$SHOTS/$1-$n.png")"
    done
}

# sheets LANG ABOUT DISK FILE — the host log of every window in turn, each
# closed with Cancel; ABOUT, DISK and FILE are the captions in that language.
sheets() {
    local lang=$1 about=$2 disk=$3 file=$4 sheet
    {
        printf 'initw\nparams\n'
        printf 'dialog "%s" 30\n' "$about"
        fit_steps "$lang-about" 1
        printf 'press 200\nwait "%s"\n' "$WT_TITLE"
        fit_steps "$lang-options" 3
        printf 'press cancel\nwait-closed\nwait "%s"\npress 100\nwait-closed\ndialog-end\n' "$about"
        printf 'exec \\ properties\n'
        for sheet in 'fat-disk F: 1' 'fat-file F:\\Overwritten.bin 2' 'ntfs-disk D: 1' \
                     'ntfs-file D:\\Packed\\Text.txt 2' 'exfat-disk E: 1' 'exfat-file E:\\Split.bin 2'; do
            set -- $sheet
            printf 'dialog "%s" 30\n' "$([ "$3" = 1 ] && echo "$disk" || echo "$file")"
            fit_steps "$lang-$1" "$3"
            printf 'press cancel\ndialog-end\nexec \\%s properties\n' "$2"
        done
    } | wt_host --plugin "$PLUGIN_DIR/Kestrova.wfx64"
}

# The measurements of a log, each clipped text named by the window it was
# found in (the watcher's lines come before the line of the command that
# showed the window): "WINDOW page P control ID "TEXT" needs WxH, has WxH".
clipped() {
    awk -F'\t' '
        $1 == "clipped" { held[++n] = "page " $2 " control " $3 " \"" $4 "\" needs " $5 ", has " $6 }
        $1 == "exec" { for (i = 1; i <= n; i++) print $3 ": " held[i]; n = 0 }'
}
# Windows that were not found or steps that failed, and how many pages were
# measured.
trouble() { grep -E '^(dialog-missing|dialog-abandoned|[a-z]+-failed)' || true; }
measured() { grep -c '^fit' || true; }

for lang in en de; do
    echo "$lang"
    if [ "$lang" = en ]; then
        out=$(sheets en About "Disk properties" "File properties")
    else
        wt_reg_add "$WT_SETTINGS_KEY" Language REG_SZ Deutsch.dll
        out=$(sheets de "Über Kestrova" Laufwerkseigenschaften Dateieigenschaften)
    fi
    wt_check "$lang: every window shown and closed" "" "$(trouble <<<"$out")"
    wt_check "$lang: pages measured (About, options, FAT, NTFS and exFAT sheets)" 13 "$(measured <<<"$out")"
    wt_check "$lang: no text cut off" "" "$(clipped <<<"$out")"
done

wt_end
