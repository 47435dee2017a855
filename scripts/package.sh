#!/usr/bin/env bash
# Makes the release artefacts in dist/ from a checkout:
#   dist/Kestrova-VERSION.zip        the plug-in archive the file manager
#                                    installs by itself (the plug-in, its
#                                    language libraries, the help file, a
#                                    read-me and pluginst.inf)
#   dist/kestrova_VERSION_amd64.deb  the Debian package of the kestrova tool
#                                    and its manual page
# The plug-in comes from build/windows, the tool from build/release (the
# optimised build without sanitizers that users run); scripts/build_release.sh
# makes both. Missing packages are installed first (KESTROVA_SKIP_SETUP=1
# skips that).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KESTROVA_SKIP_SETUP:-0}" != 1 ]; then scripts/setup.sh; fi
jobs=$(nproc 2>/dev/null || echo 2)

echo "== the plug-in and the kestrova tool (build/windows, build/release)"
scripts/build_release.sh
cmake --build build/windows --target plugin_archive -j "$jobs"
cmake --build build/release --target kestrova_manual -j "$jobs"
rm -rf build/release/cpack
(cd build/release && cpack -G DEB -B "$PWD/cpack" >/dev/null)

rm -rf dist
mkdir -p dist
cp build/windows/Kestrova-*.zip build/release/cpack/kestrova_*.deb dist/
echo "== dist/"
ls -l dist
