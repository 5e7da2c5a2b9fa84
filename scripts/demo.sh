#!/usr/bin/env bash
# Sets up, builds, and plays the main job on the bundled demo module:
# renders examples/demo.dtm to demo.wav and prints what the plug-in reads of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
# Every option is given: build/ may hold the test command's configuration.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF \
      -DOMBREL_FUZZ=OFF -DOMBREL_SANITIZE= >/dev/null
cmake --build build --parallel "$jobs"

if command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
  cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null
  cmake --build build-win32 --parallel "$jobs" --target in_ombrel
  echo "built build-win32/in_ombrel.dll"
fi

build/ombrel render examples/demo.dtm -o demo.wav
build/ombrel info examples/demo.dtm examples/demo-packed.dtm
echo "wrote demo.wav"
