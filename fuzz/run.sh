#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus and fuzzes each target for a bounded time.
# Exits non-zero on any finding (crash, leak, timeout, out of memory).
#
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#   BUILD_DIR: configured with CC=clang CXX=clang++ -DOMBREL_FUZZ=ON
#              (and usually -DOMBREL_SANITIZE=address,undefined)
#   SECONDS:   the time for each target
#   TARGET:    load (the loader and unpacker alone), module (loading,
#              timing, rendering and seeking), differential (the fast
#              mixer against the literal loop, the unpacker against the
#              plain decoder) or library (the C API: open with settings,
#              render, seek, repeats, positions, keys); all of them when
#              none is named
#   OMBREL_FUZZ_FORKS=N runs N fuzzing processes per target (default 1).
#
# The seeds are the builder's modules, the demo files (examples/*.dtm) and,
# when the folder of ProTracker songs is there (OMBREL_MOD_CORPUS, as for
# the tests, or else ../shared/corpus/mod), the real songs converted to DTM, and
# the inputs of earlier findings (fuzz/regressions/TARGET/). Each target
# keeps the corpus it grows in BUILD_DIR/fuzz-work/corpus-TARGET.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(load module differential library)
repo=$(cd "$(dirname "$0")/.." && pwd)
forks=${OMBREL_FUZZ_FORKS:-1}

# Per target: the longest input, and the time one input may take.
declare -A max_len=([load]=1048576 [module]=524288 [differential]=524288 [library]=524288)
# A song whose flow neither ends nor repeats is worked out to its 24-hour cut:
# a few seconds under the sanitizers, more on a loaded machine.
declare -A timeout=([load]=5 [module]=30 [differential]=30 [library]=30)
binaries=()
for t in "${targets[@]}"; do
  if [ -z "${max_len[$t]:-}" ]; then
    echo "unknown fuzz target: $t (load, module, differential, library)" >&2
    exit 2
  fi
  binaries+=("ombrel_fuzz_$t")
done

cmake --build "$build" --target "${binaries[@]}" ombrel_fuzz_seeds >/dev/null

work=$build/fuzz-work
seeds=$work/seeds
artifacts=$work/artifacts
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$artifacts"
songs=("$repo"/examples/*.dtm)
mod_corpus=${OMBREL_MOD_CORPUS:-$repo/../shared/corpus/mod}
if [ -d "$mod_corpus" ]; then
  songs+=("$mod_corpus"/*.mod)
fi
"$build/fuzz/ombrel_fuzz_seeds" "$seeds" "${songs[@]}"
# The library target's inputs begin with ten bytes of settings and seek
# times (see FuzzLibrary.cpp) where the others have one byte of mode; the
# differential target's have eight bytes of the script's seed after it.
declare -A target_seeds=([load]=$seeds [module]=$seeds [differential]=$work/seeds-differential
                         [library]=$work/seeds-library)
rm -rf "$work/seeds-library" "$work/seeds-differential"
mkdir -p "$work/seeds-library" "$work/seeds-differential"
n=0
for f in "$seeds"/*; do
  n=$((n + 1))
  { printf "\x$(printf %02x $((n % 8)))\x$((n % 4))\x10\x00\x40\x00\x00\x01\x20\x03"; tail -c +2 "$f"; } \
    >"$work/seeds-library/$(basename "$f")"
  { head -c 1 "$f"; printf "\x$(printf %02x $((n % 256)))\x5e\x3d\x00\x00\x00\x00\x$(printf %02x $((n % 7)))"; tail -c +2 "$f"; } \
    >"$work/seeds-differential/$(basename "$f")"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in "${targets[@]}"; do
  corpus=$work/corpus-$t
  mkdir -p "$corpus"
  parallel=()
  [ "$forks" -gt 1 ] && parallel=(-fork="$forks")
  regressions=()
  [ -d "$repo/fuzz/regressions/$t" ] && regressions=("$repo/fuzz/regressions/$t")
  echo "=== fuzzing $t for $seconds s"
  "$build/fuzz/ombrel_fuzz_$t" \
    -max_total_time="$seconds" -timeout="${timeout[$t]}" -rss_limit_mb=2048 \
    -max_len="${max_len[$t]}" -dict="$repo/fuzz/dtm.dict" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "${parallel[@]}" \
    "$corpus" "${target_seeds[$t]}" "${regressions[@]}" || status=$?
  [ "$status" -ne 0 ] && break
done

# libFuzzer also keeps the slowest input so far once one takes 10 s
# (slow-unit-*): under the sanitizers on a loaded machine a song worked out
# to its 24-hour cut can, well within the timeout. Those are listed, not
# findings; a hang is a timeout-* and fails.
findings=$(find "$artifacts" -type f ! -name '*slow-unit-*')
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  echo "fuzzing found a problem (exit $status); inputs in $artifacts:" >&2
  ls -l "$artifacts" >&2
  exit 1
fi
if [ -n "$(ls -A "$artifacts")" ]; then
  echo "slow inputs (within the timeout, not findings):" >&2
  ls -l "$artifacts" >&2
fi
echo "fuzzing ran ${seconds} s per target (${targets[*]}) without findings"
