#!/usr/bin/env bash
# Sets up what is missing, checks that every #include points down a floor,
# builds both targets and runs every test: the native unit tests first, then
# the Windows plug-in under Wine, then the release artefacts that
# scripts/package.sh makes.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
echo "== floors of the code"
python3 scripts/check_floors.py
scripts/build.sh
echo "== native tests"
(cd build/native && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)")
echo "== Wine tests"
tests/wine/run.sh
echo "== release artefacts"
KESTROVA_SKIP_SETUP=1 scripts/package.sh
tests/package/test_package.sh
echo "== all tests passed"
