#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up and builds the ombrel tool alone, then renders the bundled demo
# module to demo.wav and shows what the tool reads of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tool-only
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
echo "building the ombrel tool ..."
# Every option is given: build/ may hold the test command's configuration.
# Only errors and warnings of the build are shown.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF \
       -DOMBREL_FUZZ=OFF -DOMBREL_SANITIZE= >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if ! cmake --build build --parallel "$jobs" --target ombrel >"$log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$log" >&2
  exit 1
fi

build/ombrel render examples/demo.dtm -o demo.wav --force
build/ombrel info examples/demo.dtm
echo
echo "wrote demo.wav; to listen: build/ombrel play examples/demo.dtm"
