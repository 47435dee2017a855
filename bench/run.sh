#!/usr/bin/env bash
# The FAT benchmarks through the kestrova tool: builds the kestrova users run
# (optimised, without sanitizers: build/release), makes the benchmark images in a scratch folder (default
# build/bench-work, reused while its images are complete) and prints the
# tables of times, ratios and peak memory. The Sleuth Kit's fls and icat run
# on the same images when they are installed.
#
#   bench/run.sh [WORKDIR] [-- fat_bench.py options, e.g. --runs 5 --only scan]
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench-work
if [ $# -gt 0 ] && [ "$1" != "--" ]; then work=$1; shift; fi
if [ "${1:-}" = "--" ]; then shift; fi

scripts/build_release.sh --native-only >/dev/null
python3 bench/fat_bench.py --kestrova build/release/tools/kestrova/kestrova --work "$work" "$@"
