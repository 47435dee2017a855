#!/usr/bin/env bash
# Makes the release artefacts in dist/ from a checkout:
#   dist/Kestrova-VERSION.zip        the plug-in archive the file manager
#                                    installs by itself (the plug-in, its
#                                    language libraries, the help file, a
#                                    read-me and pluginst.inf)
#   dist/kestrova_VERSION_amd64.deb  the Debian package of the kestrova tool
#                                    and its manual page
# The plug-in comes from build/windows (the build scripts/build.sh makes);
# the tool from build/release, an optimised build without sanitizers that
# carries Debian's hardening flags. Missing packages are installed first
# (KESTROVA_SKIP_SETUP=1 skips that).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KESTROVA_SKIP_SETUP:-0}" != 1 ]; then scripts/setup.sh; fi
jobs=$(nproc 2>/dev/null || echo 2)

echo "== the plug-in archive (build/windows)"
cmake -S . -B build/windows -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows --target plugin_archive -j "$jobs"

echo "== the kestrova tool (build/release)"
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
cmake -S . -B build/release -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SANITIZE=OFF \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build/release --target kestrova kestrova_manual -j "$jobs"
rm -rf build/release/cpack
(cd build/release && cpack -G DEB -B "$PWD/cpack" >/dev/null)

rm -rf dist
mkdir -p dist
cp build/windows/Kestrova-*.zip build/release/cpack/kestrova_*.deb dist/
echo "== dist/"
ls -l dist
