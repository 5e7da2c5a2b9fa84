#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web player into build-web/: the engine and the C API compiled
# with emscripten into the npm package ombrel (build-web/ombrel/, ready for
# `npm pack`), the page (which uses the package), its worklet and workers,
# and the demo modules. Also the C API test for
# Node (build-web/node/). Serve build-web/ with any static server:
#   python3 -m http.server --bind 127.0.0.1 --directory build-web
set -euo pipefail
cd "$(dirname "$0")/.."

out=build-web
jobs=${OMBREL_JOBS:-8}
# emscripten's JavaScript tools need Debian's node modules (acorn, ...).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# WebAssembly SIMD: the SSE2 mixing and soft-clip loops build on
# emscripten's SSE2 header, lane for lane the same arithmetic. C++
# exceptions stay on: the loader turns a failed allocation into a refusal.
engine_flags="-msimd128 -msse2 -fexceptions"

emcmake cmake -S . -B "$out/cmake" -G Ninja -DOMBREL_LIBRARY_ONLY=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$engine_flags" -DCMAKE_CXX_FLAGS="$engine_flags" >/dev/null
cmake --build "$out/cmake" --target ombrel_static --parallel "$jobs"

archive="$out/cmake/library/libombrel.a"
# The structures as the JavaScript wrapper reads them (compile-time checks).
emcc -std=c99 -Wall -Wextra -Werror -Iinclude -c web/lib/layout.c -o "$out/cmake/layout.o"

# The exported functions: every function the public header declares (its
# OMBREL_API lines), and the allocator the JavaScript wrapper uses. A new C
# API function is exported by its declaration alone.
header=include/ombrel/ombrel.h
mapfile -t exported < <(grep -oP '^OMBREL_API\b.*?\K\bombrel_\w+(?=\s*\()' "$header")
declared=$(grep -c '^OMBREL_API\b' "$header")
if [ "${#exported[@]}" -ne "$declared" ] || [ "$declared" -eq 0 ]; then
  echo "$header: ${#exported[@]} function names found on its $declared OMBREL_API lines" >&2
  exit 1
fi
exports=$(printf '"_%s",' "${exported[@]}" malloc free)
exports="[${exports%,}]"

# The generated module factory knows only browsers and workers (no Node
# branch, so no require or __dirname); the package's own entry modules
# find ombrel.wasm and hand it over compiled, in Node too.
link_flags=(-O3 -fexceptions -msimd128
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createOmbrelModule
  -sENVIRONMENT=web,worker
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
  -sFILESYSTEM=0 -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=$exports"
  -sEXPORTED_RUNTIME_METHODS=[UTF8ToString])
mkdir -p "$out/cmake/wasm"
em++ "${link_flags[@]}" "$archive" -o "$out/cmake/wasm/ombrel.js"

# The npm package, as `npm pack` packs it: the manifest, README, licence
# and lib/ (the entry modules, their types, the factory and ombrel.wasm).
version=$(sed -n 's/^#define OMBREL_VERSION_STRING "\(.*\)"$/\1/p' "$header")
package_version=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' web/package.json)
if [ "$version" != "$package_version" ]; then
  echo "web/package.json: version $package_version, the library's is $version" >&2
  exit 1
fi
package="$out/ombrel"
rm -rf "$package"
mkdir -p "$package/lib"
cp web/package.json web/README.md LICENSE "$package/"
cp web/lib/*.js web/lib/*.d.ts "$package/lib/"
cp "$out/cmake/wasm/ombrel.js" "$package/lib/ombrel-wasm.js"
cp "$out/cmake/wasm/ombrel.wasm" "$package/lib/ombrel.wasm"

# The page, which loads the library from the package beside it.
cp web/src/*.html web/src/*.css web/src/*.js "$out/"
mkdir -p "$out/demo"
cp examples/demo.dtm examples/demo-packed.dtm examples/demo-classic.dtm "$out/demo/"

# The C API test of the native build, compiled for Node (files through
# Node's own file system).
mkdir -p "$out/node"
emcc -std=c99 -O2 -Wall -Wextra -Werror -Iinclude -fexceptions -msimd128 -sNODERAWFS=1 -sENVIRONMENT=node \
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 tests/library/capi_c99_test.c "$archive" -o "$out/node/capi_c99_test.js"
echo "web player built in $out/"
