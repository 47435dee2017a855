#!/usr/bin/env bash
# The FAT and NTFS benchmarks through the kestrova tool: builds an optimised
# kestrova (build/bench), makes the benchmark images in a scratch folder
# (default build/bench-work, reused while its images are complete) and prints
# the tables of times, ratios and peak memory. The Sleuth Kit's fls and icat,
# and ntfsundelete, run on the same images when they are installed. The NTFS
# image is made with ntfs-3g and needs FUSE (run as root).
#
#   bench/run.sh [WORKDIR] [-- fat_bench.py options, e.g. --runs 5 --only scan]
#   KESTROVA_BENCH=fat|ntfs bench/run.sh ...   one of the two only
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench-work
if [ $# -gt 0 ] && [ "$1" != "--" ]; then work=$1; shift; fi
if [ "${1:-}" = "--" ]; then shift; fi

cmake -S . -B build/bench -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SANITIZE=OFF >/dev/null
cmake --build build/bench --target kestrova -j 2 >/dev/null
which=${KESTROVA_BENCH:-all}
if [ "$which" != ntfs ]; then
  python3 bench/fat_bench.py --kestrova build/bench/tools/kestrova/kestrova --work "$work" "$@"
fi
if [ "$which" != fat ]; then
  python3 bench/ntfs_bench.py --kestrova build/bench/tools/kestrova/kestrova --work "$work"
fi
