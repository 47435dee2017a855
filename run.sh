#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job: the kestrova tool
# lists the erased files of sample FAT, NTFS and exFAT volumes and recovers
# them into ./recovered/; then the real plug-in, loaded under
# Wine, shows the FAT volume.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# Only what this job runs: the optimised tool and the plug-in with its host.
scripts/build_release.sh

kestrova=build/release/tools/kestrova/kestrova
sample_dir=build/sample
image=$sample_dir/fat12.img
# The sample is the committed FAT12 fixture image: erased files in the root,
# in existing folders and in an erased folder tree, with long, 8.3-only,
# Greek and Cyrillic names.
tests/fixtures/unpack.sh "$sample_dir" >/dev/null
# The stored options of this machine's user stay out of the demonstration.
export KESTROVA_CONFIG_DIR=$PWD/$sample_dir/config

echo
echo "== kestrova ls -R $image"
"$kestrova" ls -R "$image"

echo
echo "== kestrova get -v --force $image / recovered"
"$kestrova" get -v --force "$image" / recovered

echo
compare() {
  python3 - "$@" <<'PY'
import hashlib, json, os, sys
manifest, originals, recovered = sys.argv[1:]
with open(manifest, encoding='utf-8') as f:
    items = json.load(f)['items']
for item in items:
    if item['kind'] != 'file' or not item['erased']:
        continue
    paths = item.get('listed_paths') or ([item['listed_path']] if item.get('listed_path') else [])
    # NTFS says whether the data are still whole; exFAT, per recovery mode
    # (the tool reads in the smart mode unless told otherwise).
    intact = item.get('data', {}).get('intact', item.get('recovery', {}).get('smart_intact', True))
    for listed in paths:
        path = os.path.join(recovered, listed)
        if not os.path.exists(path) and len(os.path.basename(listed).encode()) > 255:
            # Too long for this file system: written under a shortened name
            # that starts the same way and keeps the extension.
            folder, leaf = os.path.split(path)
            stem, ext = os.path.splitext(leaf)
            found = [n for n in os.listdir(folder) if len(n) > 10 and stem.startswith(os.path.splitext(n)[0])
                     and n.endswith(ext)] if os.path.isdir(folder) else []
            if found:
                path = os.path.join(folder, found[0])
        if not os.path.exists(path):
            print('  %-10s %s  (written as %s)' % ('missing', listed, item['path']))
            continue
        digest = hashlib.sha256()
        with open(path, 'rb') as f:
            for chunk in iter(lambda: f.read(1 << 20), b''):
                digest.update(chunk)
        same = digest.hexdigest() == item['sha256']
        state = 'identical' if same else ('differs' if intact else 'overwritten')
        print('  %-11s %s  (written as %s)' % (state, listed, item['path']))
PY
}

echo "== Recovered files compared with the files as they were written"
compare "$sample_dir/fat12.manifest.json" "$sample_dir/fat12.orig" recovered

# A sample of another kind: unpacked into build/sample/KIND, listed, recovered
# into recovered/KIND and compared. Recovery failures are reported by the
# tool and shown by the comparison; the job goes on.
other_sample() {
  local kind=$1 name=$2 title=$3
  local dir=$sample_dir/$kind
  local img=$dir/$name.img
  tests/fixtures/unpack.sh "$dir" "$kind" >/dev/null
  echo
  echo "== kestrova ls -R $img"
  "$kestrova" ls -R "$img"
  echo
  echo "== kestrova get --force $img / recovered/$kind"
  "$kestrova" get --force "$img" / "recovered/$kind" || true
  echo
  echo "== Recovered $title files compared with the files as they were written"
  compare "$dir/$name.manifest.json" "$dir/$name.orig" "recovered/$kind"
}

# The NTFS sample: erased files in existing and erased folders, orphans under
# "## Broken Links", a hard-linked file, resident, fragmented, sparse and
# compressed files, and one whose clusters another file has taken since
# ("overwritten" below: what the disk holds now comes back). One erased name
# there is 240 Cyrillic letters: longer in UTF-8 than the 255 bytes a Linux
# file system holds, so the tool writes that file under a shortened name and
# says which in a warning. The sparse Huge.bin (4 GiB) is written as holes
# and takes a few kilobytes here.
other_sample ntfs ntfs_basic NTFS

# The exFAT sample: long Greek and Cyrillic names, erased files in existing
# and erased folders, a file stored in one piece, fragmented ones with and
# without their FAT chain, and one partly taken by a later file.
other_sample exfat exfat_basic exFAT

echo
echo "== The FAT volume through the real plug-in under Wine"
tests/wine/demo.sh "$image"
