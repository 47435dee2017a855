#!/usr/bin/env bash
# The FAT, NTFS and exFAT benchmarks through the kestrova tool: builds the kestrova
# users run (optimised, without sanitizers: build/release), makes the
# benchmark images in a scratch folder (default build/bench-work, reused while
# its images are complete) and prints the tables of times, ratios and peak
# memory. The Sleuth Kit's fls and icat, and ntfsundelete, run on the same
# images when they are installed. The NTFS and exFAT images are made with
# ntfs-3g and exfat-fuse and need FUSE (run as root).
#
#   bench/run.sh [WORKDIR] [-- fat_bench.py options, e.g. --runs 5 --only scan]
#   KESTROVA_BENCH=fat|ntfs|exfat|containers|condition bench/run.sh ...   one of them only
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench-work
if [ $# -gt 0 ] && [ "$1" != "--" ]; then work=$1; shift; fi
if [ "${1:-}" = "--" ]; then shift; fi

scripts/build_release.sh --native-only >/dev/null
which=${KESTROVA_BENCH:-all}
if [ "$which" = all ] || [ "$which" = fat ]; then
  python3 bench/fat_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work" "$@"
fi
if [ "$which" = all ] || [ "$which" = ntfs ]; then
  python3 bench/ntfs_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work"
fi
if [ "$which" = all ] || [ "$which" = exfat ]; then
  python3 bench/exfat_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work"
fi
if [ "$which" = all ] || [ "$which" = containers ]; then
  python3 bench/container_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work"
fi
if [ "$which" = all ] || [ "$which" = condition ]; then
  python3 bench/condition_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work"
fi
