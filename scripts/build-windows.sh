#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows tool and library with mingw-w64 and packs one zip
# per architecture: ombrel-VERSION-win64.zip (x86-64, build-win64/) and
# ombrel-VERSION-win32.zip (x86, build-win32/), each with ombrel.exe,
# libombrel-1.dll, its import library, the static library, the header, the
# pkg-config file and CMake package, README and licence.
#
# Usage: scripts/build-windows.sh [OUT]   (the zips go to OUT, default
# build-windows/; OMBREL_JOBS sets the build's parallel jobs)
# Needs g++-mingw-w64-x86-64-posix and g++-mingw-w64-i686-posix
# (scripts/install-deps.sh --with-wine installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build-windows}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${OMBREL_JOBS:-$(nproc)}
version=$(sed -n 's/^#define OMBREL_VERSION_STRING "\(.*\)"$/\1/p' include/ombrel/ombrel.h)

pack() {
  local arch=$1 toolchain=$2 build=$3
  local name=ombrel-$version-$arch
  local stage=$root/$build/zip/$name
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" \
        >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; return 1; }
  rm -f "$build.configure.log"
  cmake --build "$build" --parallel "$jobs" --target ombrel ombrel_shared ombrel_static
  rm -rf "$root/$build/zip"
  for component in tool library development; do
    cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
  done
  cp windows/README.md "$stage/README.md"
  cp LICENSE "$stage/LICENSE"
  # The same bytes for the same tree: fixed times, sorted names.
  find "$stage" -exec touch -h -d @"$(git log -1 --format=%ct 2>/dev/null || echo 0)" {} +
  rm -f "$out/$name.zip"
  (cd "$root/$build/zip" && find "$name" -type f | LC_ALL=C sort >files.txt &&
     cmake -E tar cf "$out/$name.zip" --format=zip --files-from=files.txt)
  echo "$out/$name.zip"
}

pack win64 toolchain-mingw-x86_64.cmake build-win64
pack win32 toolchain-mingw-i686.cmake build-win32
