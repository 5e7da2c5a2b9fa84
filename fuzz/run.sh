#!/usr/bin/env bash
# Writes the seed corpus and fuzzes module loading for a bounded time.
# Exits non-zero on any finding (crash, leak, timeout, out of memory).
#
# Usage: fuzz/run.sh BUILD_DIR SECONDS
#   BUILD_DIR: configured with CC=clang CXX=clang++ -DOMBREL_FUZZ=ON
#              (and usually -DOMBREL_SANITIZE=address,undefined)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2

cmake --build "$build" --target ombrel_fuzz_module ombrel_fuzz_seeds >/dev/null

work=$build/fuzz-work
seeds=$work/seeds
corpus=$work/corpus
artifacts=$work/artifacts
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/fuzz/ombrel_fuzz_seeds" "$seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
"$build/fuzz/ombrel_fuzz_module" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$corpus" "$seeds" || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  echo "fuzzing found a problem (exit $status); inputs in $artifacts:" >&2
  ls -l "$artifacts" >&2
  exit 1
fi
echo "fuzzing ran ${seconds} s without findings"
