#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job: the kestrova tool
# lists the erased files of a sample FAT volume and recovers them into
# ./recovered/; then the real plug-in, loaded under Wine, shows the same
# volume.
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
echo "== Recovered files compared with the files as they were written"
python3 - "$sample_dir/fat12.manifest.json" "$sample_dir/fat12.orig" recovered <<'PY'
import hashlib, json, os, sys
manifest, originals, recovered = sys.argv[1:]
with open(manifest, encoding='utf-8') as f:
    items = json.load(f)['items']
for item in items:
    if item['kind'] != 'file' or not item['erased'] or not item.get('listed_path'):
        continue
    path = os.path.join(recovered, item['listed_path'])
    with open(path, 'rb') as f:
        same = hashlib.sha256(f.read()).hexdigest() == item['sha256']
    print('  %-10s %s  (written as %s)' % ('identical' if same else 'differs', item['listed_path'], item['path']))
PY

echo
echo "== The same volume through the real plug-in under Wine"
tests/wine/demo.sh "$image"
