#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds every configuration and runs the whole
# test suite: unit and end-to-end tests, the same under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, a bounded fuzzing
# run, the Debian and Python packages, the Windows plug-in, tool and
# library under Wine, and the web player in Node and Chromium.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --with-wine --with-desktop --with-web --with-packaging || exit 1
jobs=$(nproc)
# Every build made here, by this script or the ones it runs, treats a
# warning in our code as an error (a user's build does not: OMBREL_WERROR is
# off by default).
export OMBREL_WERROR=ON
fuzz_seconds=${OMBREL_FUZZ_SECONDS:-60}
# Sanitizer reports fail the run; these only matter to sanitized builds.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
passed=0
failed=0
failures=()

step() {
  local name=$1; shift
  echo "=== $name"
  local started=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - started)) s"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name FAILED after $((SECONDS - started)) s"
  fi
}

# configure_and_build DIR CMAKE_OPTION... [-- BUILD_OPTION...]
configure_and_build() {
  local dir=$1; shift
  local configure=() build=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  build=("$@")
  cmake -S . -B "$dir" -G Ninja "${configure[@]}" >/dev/null && cmake --build "$dir" --parallel "$jobs" "${build[@]}"
}

# CI sets OMBREL_DISCARD_BUILDS=1: a build folder no later step needs is
# deleted after its tests, so the run never holds every build at once.
discard() {
  if [ "${OMBREL_DISCARD_BUILDS:-0}" = 1 ]; then rm -rf "$@"; fi
}

run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$jobs" --timeout 600 "$@"
}

# The Release build a user makes (-O3, which finds warnings -O2 does not),
# with tests and benchmarks (the benchmarks are built, not run).
# Every option is given: build/ may hold the demo command's configuration.
step "build" configure_and_build build -DCMAKE_BUILD_TYPE=Release -DOMBREL_TESTS=ON -DOMBREL_BENCH=ON \
     -DOMBREL_FUZZ=OFF -DOMBREL_SANITIZE=
step "tests" run_ctest build
step "library install" bash scripts/test-install.sh build
step "python package (wheel, pytest)" bash scripts/test-python.sh build
step "debian packages (dpkg-buildpackage, lintian)" env OMBREL_JOBS="$jobs" bash scripts/test-debian.sh build-deb
discard build-deb

step "build (address, undefined)" configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug \
     -DOMBREL_SANITIZE=address,undefined
step "tests (address, undefined)" run_ctest build-asan
discard build-asan

step "build (thread)" configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DOMBREL_SANITIZE=thread
step "tests (thread)" run_ctest build-tsan
discard build-tsan

if [ -f fuzz/run.sh ]; then
  # Only the targets and what they link (the rest was built and tested
  # twice above).
  step "build (fuzz)" configure_and_build build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_FUZZ=ON -DOMBREL_SANITIZE=address,undefined \
       -- --target ombrel_fuzz_load ombrel_fuzz_module ombrel_fuzz_differential ombrel_fuzz_library ombrel_fuzz_seeds
  # The time is shared by the four targets (the loader alone, the whole
  # path, the fast mixer and unpacker against their literal forms, the C
  # API).
  per_target=$(( fuzz_seconds >= 4 ? fuzz_seconds / 4 : 1 ))
  step "fuzz (${fuzz_seconds} s)" bash fuzz/run.sh build-fuzz "$per_target" load module differential library
  discard build-fuzz
fi

if [ -f scripts/test-win32.sh ]; then
  step "windows plug-in under wine" bash scripts/test-win32.sh build/ombrel
fi
if [ -f scripts/test-windows.sh ]; then
  step "windows tool and library under wine (zips, 64- and 32-bit)" bash scripts/test-windows.sh build
  discard build-windows build-win64 build-win32
fi

if [ -f scripts/test-desktop.sh ]; then
  step "desktop plug-ins (gstreamer, audacious)" bash scripts/test-desktop.sh build-desktop
  discard build-desktop
fi

if [ -f scripts/test-web.sh ]; then
  step "web player (node, chromium)" bash scripts/test-web.sh
fi

echo
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "suite: $passed passed, $failed failed, in $SECONDS s"
[ "$failed" -eq 0 ]
