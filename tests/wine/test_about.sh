#!/usr/bin/env bash
# The windows of the plug-in root through the real plug-in under a virtual
# display: the About dialog, the options sheet and what confirming it
# changes (registry values and the next listing), the German language
# library, and the help viewer. Screenshots are kept in the scratch folder
# (build/wine-tests/test_about/shots).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin
wt_display_start
KEY=$WT_SETTINGS_KEY
SHOTS=$WT_WORK/shots
mkdir -p "$SHOTS"
shot() { wt_winpath "$SHOTS/$1"; }

endpoint() { sed -n "s/.*$1\\[\\] = u\"\\(.*\\)\";/\\1/p" "$WT_ROOT/ui/endpoints.h"; }
HOME_PAGE=$(endpoint kHomePage)
EMAIL=$(endpoint kSupportEmail)

# The plug-in as the build places it: the help file beside it, the German
# library in its Languages folder.
PLUGIN_DIR=$WT_WORK/plugin
mkdir -p "$PLUGIN_DIR/Languages"
cp "$WT_DLL" "$WT_BUILD/Kestrova.chm" "$PLUGIN_DIR/"
cp "$WT_BUILD/Languages/Deutsch.dll" "$PLUGIN_DIR/Languages/"
host() { wt_host --plugin "$PLUGIN_DIR/Kestrova.wfx64"; }

# Links that the shell opens are written to a file instead of a browser.
OPENED=$WT_WORK/opened.txt
wt_record_opened_links "$OPENED"

# A FAT volume: an existing folder without erased files (EMPTY), an erased
# folder without erased files (GONE), and a folder holding an erased file
# (KEEP).
IMG=$WT_WORK/folders.img
wt_fat_image "$IMG" 2048 FOLDERS 2a2b2c2d
printf 'erased text\n' >"$WT_WORK/a.txt"
export MTOOLS_SKIP_CHECK=1
mmd -i "$IMG" ::/EMPTY ::/GONE ::/KEEP
mrd -i "$IMG" ::/GONE
mcopy -i "$IMG" "$WT_WORK/a.txt" ::/KEEP/A.TXT
mdel -i "$IMG" ::/KEEP/A.TXT
wt_drives_reset
wt_drive d hd "$IMG"
wt_drives_apply

# "ID=TEXT" of the controls asked for, from the "control" lines of a log
# (check boxes and radio buttons give their state).
values() {
    awk -F'\t' -v want="$*" '
        BEGIN { n = split(want, ids, " ") }
        $1 == "control" { v[$2 "." $3] = ($6 == "-") ? $5 : $6 }
        END { for (i = 1; i <= n; i++) print ids[i] "=" ((ids[i] in v) ? v[ids[i]] : "-") }'
}
# The names of the listing in a section of a host log.
names() { wt_section "$1" | awk -F'\t' '$1 == "entry" { print $2 }'; }
lines() { grep -E "^($1)" || true; }

# --- the About dialog --------------------------------------------------------

echo "About dialog"
out=$(host <<EOF
initw
params
dialog About 30
controls
shot $(shot about.png)
click 21
click 20
press 100
wait-closed
dialog-end
exec \\ properties
EOF
)
wt_check "About dialog: title, links and buttons" "$(cat <<EOF
0.10=Kestrova for TC 2.8
0.11=<a>Check for updates</a>
0.7=Recovers erased files, read-only.
0.20=<a>E-mail: $EMAIL</a>
0.21=<a>HomePage: $HOME_PAGE</a>
0.300=Help
0.200=Settings
0.100=Close
EOF
)" "$(values 0.10 0.11 0.7 0.20 0.21 0.300 0.200 0.100 <<<"$out")"
wt_check "About dialog: Close ends it; properties succeeds" "$(printf 'click\t21\nclick\t20\npress\t100\ndialog-closed\tyes\nexec\t0\t\\')" \
    "$(lines 'click|press|dialog-closed|exec' <<<"$out")"
wt_check "the links open the home page and a mail to support" "$(printf '%s\n' "$HOME_PAGE" \
    "mailto:$EMAIL?subject=Kestrova%20for%20TC%202.8%20contact")" "$(cat "$OPENED" 2>/dev/null)"
wt_check "nothing saved when nothing changed" "" "$(wt_reg_values "$KEY")"

# --- the options sheet: General Options ---------------------------------------

echo "options sheet"
out=$(host <<EOF
initw
params
echo == before
list \\D:
dialog About 30
press 200
wait "Kestrova for TC 2.8"
pages $(shot options)
page 1
press 500
press 600
sleep 500
controls
press ok
wait-closed
wait About
press 100
wait-closed
dialog-end
exec \\ properties
echo == after
list \\D:
EOF
)
wt_check "listing before: every empty folder shown" "$(printf '%s\n' '## Found by content' -ONE ':: Rescan this disk ::' EMPTY KEEP)" \
    "$(names before <<<"$out" | sort)"
wt_check "the three pages with the live settings" "$(cat <<EOF
page	0	Language
page	1	General Options
page	2	FAT Options
page	1	General Options
EOF
)" "$(lines 'page' <<<"$out")"
wt_check "the pages' controls before and after ticking both boxes" "$(cat <<EOF
1.500=unchecked
1.600=unchecked
2.300=unchecked
2.400=checked
2.500=checked
2.600=checked
EOF
)" "$(values 1.500 1.600 2.300 2.400 2.500 2.600 <<<"$(lines 'control' <<<"$out" | head -n -3)")"
wt_check "ticked boxes" "$(printf '1.500=checked\n1.600=checked')" \
    "$(values 1.500 1.600 <<<"$(lines 'control' <<<"$out" | tail -n 3)")"
wt_check "the language page lists the built-in texts and the German library" "$(cat <<EOF
control	0	1000	SysListView32		-	visible	enabled
EOF
)" "$(lines 'control	0' <<<"$out")"
wt_check "saved when the About dialog closed" "$(cat <<EOF
FAT.FileMatch	REG_BINARY	01
FAT.FolderMatch	REG_BINARY	01
FAT.SmartRead	REG_BINARY	01
Language	REG_SZ	
ShowErasedEmptyFolders	REG_BINARY	00
ShowExistingEmptyFolders	REG_BINARY	00
EOF
)" "$(wt_reg_values "$KEY")"
wt_check "the next listing hides both empty folders" "$(printf '%s\n' '## Found by content' ':: Rescan this disk ::' KEEP)" \
    "$(names after <<<"$out" | sort)"

# --- the options sheet: FAT Options ------------------------------------------------

# The FAT page through the real sheet: Standard recovery chosen and both scan
# boxes cleared, then OK; the values are saved when the About dialog closes.
# Then the opposite choices, and Cancel: nothing changes and no message
# (such as the one asking for a restart) appears.
echo "FAT options"
fat_page() {
    host <<EOF
initw
params
dialog About 30
press 200
wait "Kestrova for TC 2.8"
page 2
$(printf 'press %s\n' "${@:2}")
sleep 300
controls
press $1
wait-closed
wait About
sleep 1000
windows
press 100
wait-closed
dialog-end
exec \\ properties
EOF
}
fat_values() { wt_reg_values "$KEY" | grep '^FAT\.'; }
FAT_CLEARED=$(printf '%s\n' 'FAT.FileMatch	REG_BINARY	00' 'FAT.FolderMatch	REG_BINARY	00' 'FAT.SmartRead	REG_BINARY	00')
out=$(fat_page ok 300 500 600)
wt_check "FAT page: Standard recovery, both boxes cleared" \
    "$(printf '%s\n' 2.300=checked 2.400=unchecked 2.500=unchecked 2.600=unchecked)" \
    "$(values 2.300 2.400 2.500 2.600 <<<"$out")"
wt_check "FAT page, OK: no message, only the About dialog" "window	#32770	About" "$(lines 'window' <<<"$out")"
wt_check "FAT page, OK: saved" "$FAT_CLEARED" "$(fat_values)"
out=$(fat_page cancel 400 500 600)
wt_check "FAT page: Smart recovery, both boxes ticked before Cancel" \
    "$(printf '%s\n' 2.300=unchecked 2.400=checked 2.500=checked 2.600=checked)" \
    "$(values 2.300 2.400 2.500 2.600 <<<"$out")"
wt_check "FAT page, Cancel: no message, only the About dialog" "window	#32770	About" "$(lines 'window' <<<"$out")"
wt_check "FAT page, Cancel: nothing changed" "$FAT_CLEARED" "$(fat_values)"

# --- the language page: choosing German ----------------------------------------

echo "language"
out=$(host <<EOF
initw
params
dialog About 30
press 200
wait "Kestrova for TC 2.8"
rows 1000 3
select 1000 1
press ok
wait-closed
wait "Kestrova for TC 2.8"
controls
shot $(shot restart-message.png)
press ok
wait-closed
wait About
press 100
wait-closed
dialog-end
exec \\ properties
EOF
)
wt_check "language rows: the built-in texts first, then the German library" "$(cat <<EOF
row	0	English (default)	Author ($EMAIL)		selected
row	1	Deutsch	Kestrova-Übersetzung	Deutsch.dll	-
EOF
)" "$(lines 'row' <<<"$out")"
wt_check "choosing German asks for a restart" \
    "Please restart Total Commander to change Kestrova interface language." \
    "$(awk -F'\t' '$1 == "control" && $3 == 65535 { print $5 }' <<<"$out")"
wt_check "the language is saved" "Language	REG_SZ	Deutsch.dll" "$(wt_reg_values "$KEY" | grep '^Language')"

# After the next start: German texts and dialogs.
out=$(host <<EOF
initw
params
echo == listing
list \\D:
dialog "Über Kestrova" 30
controls
shot $(shot about-de.png)
press 200
wait "Kestrova for TC 2.8"
pages $(shot options-de)
press cancel
wait-closed
wait "Über Kestrova"
press 100
wait-closed
dialog-end
exec \\ properties
EOF
)
wt_check "German: the rescan entry" ":: Laufwerk neu einlesen ::" "$(names listing <<<"$out" | head -n 1)"
wt_check "German: About dialog and sheet" "$(cat <<EOF
0.11=<a>Nach neuer Version suchen</a>
0.200=Einstellungen
0.100=Schließen
page	0	Sprache
page	1	Allgemein
page	2	FAT-Optionen
EOF
)" "$(values 0.11 0.200 0.100 <<<"$(sed -n '1,/^press/p' <<<"$out")"; lines 'page' <<<"$out")"
wt_check "German: the restart message came from the library" "Language	REG_SZ	Deutsch.dll" \
    "$(wt_reg_values "$KEY" | grep '^Language')"

# --- help ------------------------------------------------------------------------

echo "help"
out=$(host <<EOF
initw
params
dialog "Über Kestrova" 30
press 300
wait "Kestrova Help" 20
shot $(shot help.png)
windows
wait "Über Kestrova"
press 100
wait-closed
dialog-end
exec \\ properties
EOF
)
wt_check "Help opens the viewer on Kestrova.chm" "window	HH Parent	Kestrova Help" \
    "$(lines 'window	HH Parent' <<<"$out")"

wt_end
