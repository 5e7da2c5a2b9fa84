#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library into a scratch prefix and builds the C example
# program (examples/library) against it, through pkg-config and through
# find_package, runs it and compares what it writes with `ombrel render`;
# then moves the prefix (nothing may depend on where it was) and does the
# same there. (The Debian packages have their own test:
# scripts/test-debian.sh.)
#
# Usage: scripts/test-install.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
work=$build/install-test
rm -rf "$work"
mkdir -p "$work"

. scripts/checks.sh

demo=$root/examples/demo.dtm
"$build/ombrel" render "$demo" -o "$work/expected.wav" >/dev/null 2>&1 ||
  "$build/ombrel" render "$demo" -o "$work/expected.wav" --force >/dev/null 2>&1
[ -s "$work/expected.wav" ]
result $? "reference render with $build/ombrel"

# Builds and runs the example against the tree under $1 (a prefix), as $2.
check_tree() {
  local prefix=$1 label=$2 libdir
  libdir=$(dirname "$(find "$prefix" -name ombrel.pc -path '*pkgconfig*' | head -n 1)")
  libdir=${libdir%/pkgconfig}
  if [ ! -d "$libdir" ]; then
    result 1 "$label: ombrel.pc installed"
    return
  fi
  result 0 "$label: ombrel.pc installed"

  # pkg-config, shared library.
  local out=$work/built-$label
  mkdir -p "$out"
  if cc -std=c99 -Wall -Wextra -Werror examples/library/render_wav.c \
        $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs ombrel) -o "$out/render_wav_pc" 2>"$out/pc.err"; then
    result 0 "$label: the example builds through pkg-config"
  else
    result 1 "$label: the example builds through pkg-config" "$(cat "$out/pc.err")"
  fi
  LD_LIBRARY_PATH=$libdir "$out/render_wav_pc" "$demo" "$out/pc.wav" >/dev/null 2>"$out/pc.run"
  "$build/wav_compare" "$work/expected.wav" "$out/pc.wav" >"$out/pc.cmp"
  result $? "$label: pkg-config build writes the bytes of ombrel render" "$(cat "$out/pc.cmp" "$out/pc.run")"

  # The README's example, as a newcomer would copy it.
  sed -n '/^## Using the library/,/^## /p' README.md | sed -n '/^```c$/,/^```$/p' | sed '1d;$d' >"$out/readme.c"
  if cc -std=c99 -Wall -Wextra -Werror "$out/readme.c" \
        $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs ombrel) -o "$out/readme" 2>"$out/readme.err" &&
     LD_LIBRARY_PATH=$libdir "$out/readme" "$demo" >"$out/readme.raw" 2>/dev/null && [ -s "$out/readme.raw" ]; then
    result 0 "$label: the README's example builds and plays"
  else
    result 1 "$label: the README's example builds and plays" "$(cat "$out/readme.err")"
  fi

  # pkg-config, static archive.
  if cc -std=c99 examples/library/render_wav.c \
        $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags ombrel) "$libdir/libombrel.a" \
        $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --static --libs-only-l ombrel | sed 's/-lombrel//') \
        -o "$out/render_wav_static" 2>"$out/static.err" &&
     "$out/render_wav_static" "$demo" "$out/static.wav" >/dev/null 2>&1 &&
     "$build/wav_compare" "$work/expected.wav" "$out/static.wav" >/dev/null; then
    result 0 "$label: the static archive links alone and writes the same bytes"
  else
    result 1 "$label: the static archive links alone and writes the same bytes" "$(cat "$out/static.err")"
  fi

  # find_package.
  if cmake -S examples/library -B "$out/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$out/cmake.log" 2>&1 &&
     cmake --build "$out/cmake" >>"$out/cmake.log" 2>&1; then
    result 0 "$label: the example builds through find_package(ombrel)"
  else
    result 1 "$label: the example builds through find_package(ombrel)" "$(tail -n 20 "$out/cmake.log")"
  fi
  # The imported target carries the library's path: no LD_LIBRARY_PATH.
  "$out/cmake/render_wav" "$demo" "$out/cmake.wav" 48000 >/dev/null 2>"$out/cmake.run" &&
    LD_LIBRARY_PATH=$libdir "$out/render_wav_pc" "$demo" "$out/pc48.wav" 48000 >/dev/null 2>&1 &&
    "$build/wav_compare" "$out/pc48.wav" "$out/cmake.wav" >"$out/cmake.cmp"
  result $? "$label: find_package build runs (48000 Hz, same as the pkg-config build)" "$(cat "$out/cmake.run")"
}

# --- cmake --install into a scratch prefix, then moved -------------------------
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  result 0 "cmake --install into a scratch prefix"
else
  result 1 "cmake --install into a scratch prefix" "$(tail -n 20 "$work/install.log")"
fi
for f in include/ombrel/ombrel.h share/mime/packages/ombrel.xml; do
  [ -f "$prefix/$f" ]; result $? "installed $f"
done
so=$(find "$prefix" -name 'libombrel.so.1' | head -n 1)
if [ -n "$so" ]; then
  soname=$(objdump -p "$so" | awk '/SONAME/ {print $2}')
  [ "$soname" = libombrel.so.1 ]; result $? "the shared library's SONAME is libombrel.so.1" "$soname"
  others=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v '^ombrel_' | head -n 5)
  [ -z "$others" ]; result $? "the shared library exports only ombrel_ symbols" "$others"
else
  result 1 "libombrel.so.1 installed"
fi
[ -n "$(find "$prefix" -name ombrelConfig.cmake)" ]; result $? "installed the CMake package"
check_tree "$prefix" prefix
mv "$prefix" "$work/moved"
check_tree "$work/moved" moved

tally install
