#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web player's tests: builds it (scripts/build-web.sh), then runs the C
# API test and the JavaScript wrapper's test under Node, the page in
# Chromium (puppeteer-core) against the native build, and the npm package
# packed and installed into a scratch project (Node, Chromium, tsc). Needs
# the native build in build/ (made here when missing), emscripten,
# chromium, npm and tsc (scripts/install-deps.sh --with-web).
# Screenshots go to build-web/shots/. The real songs come from
# $OMBREL_MOD_CORPUS (default ../shared/corpus/mod beside the repository).
#   scripts/test-web.sh [--bench]   (--bench: also the render speed against native)
set -uo pipefail
cd "$(dirname "$0")/.."

want_bench=0
[ "${1:-}" = "--bench" ] && want_bench=1
jobs=${OMBREL_JOBS:-8}
failed=0
run() {
  echo "--- $1"; shift
  if ! "$@"; then echo "--- FAILED"; failed=1; fi
}

# A command's output only when it fails.
quiet() {
  local log
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then rm -f "$log"; return 0; fi
  cat "$log"
  rm -f "$log"
  echo "--- FAILED: $*"
  return 1
}

if [ ! -x build/ombrel ] || [ ! -f build/library/libombrel.a ]; then
  quiet cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
quiet cmake --build build --parallel "$jobs" --target ombrel ombrel_static || exit 1
OMBREL_JOBS=$jobs quiet bash scripts/build-web.sh || exit 1

# Native helpers: the reference renderer on the in-tree library, and the
# songs (bench songs, a truncated module, a corpus song when there is one).
native=build-web/native
mkdir -p "$native"
cc -std=c11 -O2 -D_POSIX_C_SOURCE=199309L -Wall -Wextra -Werror -Iinclude web/test/native_render.c \
  build/library/libombrel.a -lstdc++ -lm -lpthread -o "$native/native_render" || exit 1
c++ -std=c++20 -O1 -Wall -Wextra -Werror -I. -Itests web/test/make_songs.cpp tests/support/*.cpp \
  build/library/libombrel.a -o "$native/make_songs" || exit 1
rm -rf build-web/songs
"$native/make_songs" build-web/songs examples/demo.dtm "${OMBREL_MOD_CORPUS:-../shared/corpus/mod}" || exit 1

# puppeteer-core as the lock file pins it; no browser download.
if [ ! -d web/node_modules/puppeteer-core ]; then
  (cd web && PUPPETEER_SKIP_DOWNLOAD=1 quiet npm ci --no-audit --no-fund) || exit 1
fi

run "c api under node" node --no-experimental-fetch build-web/node/capi_c99_test.js \
  examples/demo.dtm examples/demo-packed.dtm
run "javascript wrapper under node" node web/test/node-api.test.mjs build-web "$native/native_render" build-web/songs
run "page in chromium" node web/test/browser.test.mjs build-web build/ombrel "$native/native_render" \
  build-web/songs build-web/shots
run "npm package (node, chromium, tsc)" node web/test/package.test.mjs build-web build/ombrel build-web/shots
if [ "$want_bench" = 1 ]; then
  # The native yardstick: the library with its SSE2 loops alone (no AVX2).
  cmake -S . -B build-web/native-sse2 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_LIBRARY_ONLY=ON \
    -DCMAKE_CXX_FLAGS=-DOMBREL_SSE2_ONLY >/dev/null && \
    cmake --build build-web/native-sse2 --target ombrel_static --parallel "$jobs" >/dev/null && \
    cc -std=c11 -O2 -D_POSIX_C_SOURCE=199309L -Wall -Wextra -Werror -Iinclude web/test/native_render.c \
      build-web/native-sse2/library/libombrel.a -lstdc++ -lm -lpthread -o "$native/native_render_sse2" || exit 1
  run "render speed, chromium against native (SSE2)" node web/bench/bench.mjs build-web "$native/native_render_sse2" \
    build-web/songs
fi
exit $failed
