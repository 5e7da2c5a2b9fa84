#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds in_ombrel.dll with mingw-w64, checks what it exports and imports,
# and runs our Wine test host against it: the bytes the DLL writes must equal
# what the Linux `ombrel render` writes for the same module and start time.
#
# Usage: scripts/test-win32.sh PATH/TO/ombrel
# Needs i686-w64-mingw32-g++, wine (with wine32) and the Linux ombrel binary.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

ombrel=${1:-build/ombrel}
build=build-win32
work=$root/$build/wine-tests
export WINEPREFIX=$root/$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_timeout=${OMBREL_WINE_TIMEOUT:-900}

. scripts/checks.sh
finish() {
  tally
  exit
}

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-objdump wine wineserver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    result 1 "tools" "$tool is missing (g++-mingw-w64-i686, wine, wine32:i386)"
    finish
  fi
done
if [ ! -x "$ombrel" ]; then
  result 1 "tools" "the Linux ombrel binary $ombrel is missing"
  finish
fi
ombrel=$(cd "$(dirname "$ombrel")" && pwd)/$(basename "$ombrel")

# --- build --------------------------------------------------------------------
mkdir -p "$build"
if cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >"$build/configure.log" 2>&1 &&
   cmake --build "$build" --parallel "$(nproc)" --target in_ombrel ombrel_wine_host; then
  result 0 "build $build/in_ombrel.dll and the test host"
else
  cat "$build/configure.log" >&2
  result 1 "build $build/in_ombrel.dll and the test host"
  finish
fi
rm -f "$build/configure.log"
dll=$build/in_ombrel.dll
testhost=$build/ombrel_wine_host.exe

# --- what the DLL is, exports and imports ---------------------------------------
dump=$(i686-w64-mingw32-objdump -p "$dll")
characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$dump")
if grep -q "file format pei-i386" <<<"$dump" &&
   grep -Eq "^Magic[[:space:]]+010b[[:space:]]+\(PE32\)" <<<"$dump" &&
   grep -Eq "^[[:space:]]+DLL$" <<<"$characteristics"; then
  result 0 "$dll is a PE32 i386 DLL"
else
  result 1 "$dll is a PE32 i386 DLL" "$(grep -E 'file format|Magic' <<<"$dump" | tr '\n' ' ')"
fi

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\][[:space:]]*//p')
if [ "$exports" = "winampGetInModule2" ]; then
  result 0 "the only export is winampGetInModule2"
else
  result 1 "the only export is winampGetInModule2" "exports: $(echo $exports)"
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)
unexpected=$(grep -viE '^(kernel32|user32|msvcrt)\.dll$|^api-ms-win-.*\.dll$' <<<"$imports" || true)
if [ -n "$imports" ] && [ -z "$unexpected" ]; then
  result 0 "imports from system DLLs only ($(echo $imports))"
else
  result 1 "imports from system DLLs only" "also: $(echo $unexpected)"
fi

# --- a private Wine prefix without a display --------------------------------------
# The null graphics driver lets windows and message boxes exist without X.
if [ ! -f "$WINEPREFIX/.ombrel-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 180 wineboot -i >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  timeout 60 wineserver -w
  if timeout 30 wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics 2>/dev/null | grep -q null; then
    touch "$WINEPREFIX/.ombrel-ready"
    result 0 "private Wine prefix $build/wineprefix"
  else
    result 1 "private Wine prefix $build/wineprefix" "wineboot or reg failed"
    finish
  fi
fi

# --- fixtures and the Linux reference renders --------------------------------------
rm -rf "$work"
mkdir -p "$work"
winpath() { echo "Z:$1"; }
prepare_args=(prepare "$(winpath "$work")")
# Every example module is played and compared; demo.dtm also for seeks.
for module in examples/*.dtm; do
  [ -f "$module" ] && prepare_args+=("$(winpath "$root/$module")")
done
# Real songs, where the shared corpus is at hand (converted to DTM).
corpus=${OMBREL_MOD_CORPUS:-$root/../shared/corpus/mod}
if ls "$corpus"/*.mod >/dev/null 2>&1; then
  for module in "$corpus"/*.mod; do
    prepare_args+=("$(winpath "$(cd "$(dirname "$module")" && pwd)/$(basename "$module")")")
  done
else
  echo "NOTE no ProTracker corpus at $corpus: real songs left out"
fi
plan=$(timeout 120 wine "$testhost" "${prepare_args[@]}" 2>"$work/prepare.err" | tr -d '\r')
status=$?
if [ $status = 0 ] && [ -n "$plan" ]; then
  result 0 "test host writes the fixture modules"
else
  result 1 "test host writes the fixture modules" "status $status: $(cat "$work/prepare.err")"
  finish
fi

renders_ok=0
while read -r word module wav start; do
  [ "$word" = render ] || continue
  args=(render "$work/$module" -o "$work/$wav")
  [ -n "$start" ] && args+=(--start "${start}ms")
  if ! "$ombrel" "${args[@]}" >/dev/null 2>"$work/$wav.err"; then
    renders_ok=1
    echo "ombrel ${args[*]}: $(cat "$work/$wav.err")" >&2
  fi
done <<<"$plan"
result $renders_ok "Linux reference renders with $ombrel"

# --- the DLL under Wine --------------------------------------------------------------
log=$work/host.log
timeout "$wine_timeout" wine "$testhost" run "$(winpath "$work")" "$(winpath "$root/$dll")" >"$log" 2>&1
status=$?
tr -d '\r' <"$log" >"$log.txt"
cat "$log.txt"
host_passed=$(grep -c '^PASS ' "$log.txt")
host_failed=$(grep -c '^FAIL ' "$log.txt")
passed=$((passed + host_passed))
failed=$((failed + host_failed))
if [ $status = 124 ]; then
  result 1 "the Wine run ends within ${wine_timeout} s"
elif [ $status != 0 ] && [ "$host_failed" = 0 ]; then
  result 1 "the Wine run" "exit status $status"
elif ! grep -q '^host: ' "$log.txt"; then
  result 1 "the Wine run completes" "exit status $status"
fi
timeout 30 wineserver -k >/dev/null 2>&1
finish
