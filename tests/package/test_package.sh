#!/usr/bin/env bash
# The release artefacts in dist/ (made by scripts/package.sh): the Debian
# package of kestrova (its fields, its files at their places, the tool
# unpacked from it run over a fixture image, lintian), `cmake --install`
# installing the same files, and the plug-in archive being the one the
# Windows build made (tests/wine/test_archive.sh looks inside that one).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

failed=()
check() {
    local name=$1 expected=$2 actual=$3
    if [ "$expected" == "$actual" ]; then
        printf '  ok    %s\n' "$name"
    else
        printf '  FAIL  %s\n' "$name"
        diff -u --label expected --label actual <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") |
            sed 's/^/        /' || true
        failed+=("$name")
    fi
}

version=$(sed -n 's/^#define KESTROVA_VERSION "\(.*\)"$/\1/p' build/release/generated/resources/version.h)
[ -n "$version" ] || { echo "no version in build/release (run scripts/package.sh)"; exit 1; }
deb=dist/kestrova_${version}_amd64.deb
archive=dist/Kestrova-$version.zip
for f in "$deb" "$archive"; do
    [ -f "$f" ] || { echo "missing $f (run scripts/package.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "the Debian package"
check "package fields" "Package: kestrova
Version: $version
Architecture: amd64
Section: utils
Priority: optional" "$(dpkg-deb -f "$deb" Package Version Architecture Section Priority)"
check "description" "list and recover erased files of FAT, exFAT and NTFS volumes" "$(dpkg-deb -f "$deb" Description | head -1)"
# The dependencies are what dpkg-shlibdeps finds for the binary: the C and
# C++ run-time libraries and the container libraries, with versions.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | LC_ALL=C sort)
check "dependencies found for the binary" "libc6
libewf2
libgcc-s1
libqcow1
libstdc++6
libvhdi1
libvmdk1" "$depends"
check "every dependency has a version" "" "$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -v '(>= ' || true)"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
check "files at their places" "-rwxr-xr-x root/root ./usr/bin/kestrova
-rw-r--r-- root/root ./usr/share/doc/kestrova/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kestrova/copyright
-rw-r--r-- root/root ./usr/share/man/man1/kestrova.1.gz" "$contents"

dpkg-deb -x "$deb" "$work/deb"
check "the manual page names the version" ".TH KESTROVA 1 \"\" \"Kestrova $version\" \"User Commands\"" \
    "$(gzip -dc "$work/deb/usr/share/man/man1/kestrova.1.gz" | head -1)"
check "the manual page is the tool's" "$(sed 1d tools/kestrova/kestrova.1)" \
    "$(gzip -dc "$work/deb/usr/share/man/man1/kestrova.1.gz" | sed 1d)"
tool=$work/deb/usr/bin/kestrova
check "the unpacked tool prints its version" "kestrova $version" "$("$tool" --version)"
check "the unpacked tool is not built with sanitizers" "" \
    "$(readelf -d "$tool" | grep -o 'lib[a-z]*san[^]]*' || true)"
mkdir -p "$work/fixture"
xz -dc tests/fixtures/fat/fat12.img.xz >"$work/fixture/fat12.img"
# The expected listing holds the find-data fields of the volume's items; the
# damage ls adds is checked by the tool's own tests, and so is the folder of
# files found by content that every volume lists at its root.
found='{"path": "## Found by content", "name": "## Found by content", "dir": true, "erased": true, "size": 0, "attributes": 16, "created": null, "modified": null, "accessed": null}'
listing=$(KESTROVA_CONFIG_DIR=$work/config "$tool" ls -R --json "$work/fixture/fat12.img" |
          sed -E 's/, "damage": (null|[0-9]+)\}$/}/' | LC_ALL=C sort)
check "the unpacked tool lists the FAT12 fixture" \
    "$({ cat tests/fixtures/fat/fat12.expected.jsonl; printf '%s\n' "$found"; } | LC_ALL=C sort)" "$listing"

echo "lintian"
# Run as root in CI, lintian says it would rather not be; that line is no tag.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out" | sed 's/^/        /'
check "lintian reports no errors" "" "$(printf '%s\n' "$lintian_out" | grep '^E:' || true)"

echo "cmake --install"
cmake --install build/release --prefix "$work/installed/usr" >/dev/null
installed=$(cd "$work/installed" && find . -type f | LC_ALL=C sort)
check "cmake --install puts the package's files in the same places" \
    "$(cd "$work/deb" && find . -type f | LC_ALL=C sort)" "$installed"
for f in usr/share/man/man1/kestrova.1.gz usr/share/doc/kestrova/copyright usr/share/doc/kestrova/changelog.gz; do
    if cmp -s "$work/installed/$f" "$work/deb/$f"; then same=same; else same=different; fi
    check "installed $f is the package's" same "$same"
done
check "the installed tool prints its version" "kestrova $version" "$("$work/installed/usr/bin/kestrova" --version)"

echo "the plug-in archive"
if cmp -s "$archive" "build/windows/Kestrova-$version.zip"; then same=same; else same=different; fi
check "dist holds the archive the Windows build made" same "$same"

if [ ${#failed[@]} -gt 0 ]; then
    printf 'package tests: %d failed: %s\n' "${#failed[@]}" "${failed[*]}"
    exit 1
fi
echo "package tests: all passed"
