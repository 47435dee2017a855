#!/usr/bin/env bash
# Runs every libFuzzer target for a while: builds them with clang
# (build/fuzz), copies each committed seed corpus into a scratch folder
# (build/fuzz-work; new inputs collect there, the committed corpus stays as
# it is) and fuzzes each target for SECONDS (default 300). Crashes are left
# in build/fuzz-work/NAME as crash-* files.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/fuzz -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
status=0
for corpus in tests/fuzz/corpus/*/; do
    name=$(basename "$corpus")
    cmake --build build/fuzz --target "${name}_fuzz" -j "$jobs" >/dev/null
    work=build/fuzz-work/$name
    mkdir -p "$work/corpus"
    cp -n "$corpus"* "$work/corpus/"
    echo "== $name: ${seconds}s"
    if ! (cd "$work" && "../../fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=4194304 \
            -rss_limit_mb=2048 -print_final_stats=1 corpus 2>&1 | tail -12); then
        status=1
    fi
    if ls "$work"/crash-* >/dev/null 2>&1; then
        echo "$name: crashes in $work"
        status=1
    fi
done
exit $status
