#!/usr/bin/env bash
# The plug-in archive the build makes (build/windows/Kestrova-VERSION.zip):
# every file the archive must hold, the installation description the file
# manager reads, the plug-in in it being the one built, byte for byte, and its
# version resource as the system reads it (GetFileVersionInfoW through our host
# program), with the version of the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

wt_begin

version=$(sed -n 's/^#define KESTROVA_VERSION "\(.*\)"$/\1/p' "$WT_BUILD/generated/resources/version.h")
[ -n "$version" ] || wt_die "no version in $WT_BUILD/generated/resources/version.h"
archive=$WT_BUILD/Kestrova-$version.zip
[ -f "$archive" ] || wt_die "missing $archive (build the plugin_archive target)"
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}

echo "archive contents"
# What the archive must hold, whatever the build made: a file missing here
# fails the check even when the build left it out.
promised="Kestrova.chm
Kestrova.wfx64
Languages/Deutsch.dll
pluginst.inf
readme.txt"
files=$(unzip -Z1 "$archive" | grep -v '/$' | LC_ALL=C sort)
wt_check "the archive holds the plug-in, its language library, help, read-me and pluginst.inf" "$promised" "$files"

unpacked=$WT_WORK/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$archive" -d "$unpacked"
if cmp -s "$unpacked/Kestrova.wfx64" "$WT_DLL"; then same=same; else same=different; fi
wt_check "the plug-in in the archive is the one built" same "$same"
for dll in "$unpacked"/Languages/*.dll; do
    [ -e "$dll" ] || continue
    name=Languages/$(basename "$dll")
    if cmp -s "$dll" "$WT_BUILD/$name"; then same=same; else same=different; fi
    wt_check "$name in the archive is the one built" same "$same"
done
if [ -f "$unpacked/Kestrova.chm" ]; then
    if cmp -s "$unpacked/Kestrova.chm" "$WT_BUILD/Kestrova.chm"; then same=same; else same=different; fi
    wt_check "the help file in the archive is the one built" same "$same"
fi

echo "installation description"
inf=$unpacked/pluginst.inf
# The file manager reads an ini file: CR LF lines, section [plugininstall].
if grep -q $'\r$' "$inf" && ! grep -v -q $'\r$' "$inf"; then endings=crlf; else endings=other; fi
wt_check "pluginst.inf has CR LF line ends" crlf "$endings"
fields=$(tr -d '\r' <"$inf" | awk '
    /^\[/ { section = $0; next }
    section == "[plugininstall]" && /=/ { n = index($0, "="); print substr($0, 1, n - 1) "=" (substr($0, 1, n - 1) == "description" ? (length(substr($0, n + 1)) > 0 ? "(text)" : "") : substr($0, n + 1)) }' |
    LC_ALL=C sort)
wt_check "pluginst.inf fields" "$(LC_ALL=C sort <<EOF2
defaultdir=Kestrova
description=(text)
file=Kestrova.wfx64
type=wfx
version=$version
EOF2
)" "$fields"
wt_check "the read-me names the version" "1" "$(tr -d '\r' <"$unpacked/readme.txt" | head -1 | grep -c "^Kestrova $version ")"

echo "version resource"
log=$(wt_host --plugin "$unpacked/Kestrova.wfx64" <<EOF2
fileversion
EOF2
)
title=$(grep -o 'Kestrova for TC [0-9.]*' "$WT_BUILD/generated/resources/strings.rc" | head -1)
wt_check "the title of the string table carries the version" "Kestrova for TC $version" "$title"
wt_check "GetFileVersionInfoW reads the build's version" "fileversion	$major.$minor.0.0	$major.$minor.0.0
version-text	CompanyName	Pemberdyne
version-text	FileDescription	Kestrova for TC $version: erased files of FAT, exFAT and NTFS volumes
version-text	FileVersion	$version
version-text	InternalName	Kestrova
version-text	LegalCopyright	Copyright © 2026 Pemberdyne
version-text	OriginalFilename	Kestrova.wfx64
version-text	ProductName	Kestrova
version-text	ProductVersion	$version
unloaded" "$log"

wt_end
