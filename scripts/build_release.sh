#!/usr/bin/env bash
# Builds what a user runs, and only that: the kestrova tool optimised and
# without sanitizers (build/release), and the plug-in with its host program
# (build/windows). The tests use their own build with sanitizers
# (scripts/build.sh, build/native). The tool gets Debian's hardening flags
# (from dpkg-buildflags, plus immediate binding), as its package does
# (scripts/package.sh packs this build).
#
#   scripts/build_release.sh [--native-only]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
flags=()
if command -v dpkg-buildflags >/dev/null; then
    flags=(-DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now")
fi
cmake -S . -B build/release -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SANITIZE=OFF "${flags[@]}" >/dev/null
cmake --build build/release --target kestrova -j "$jobs"
if [ "${1:-}" != "--native-only" ]; then
    cmake -S . -B build/windows -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/windows --target Kestrova wfxhost -j "$jobs"
fi
