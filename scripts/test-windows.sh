#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows tool and library under Wine, 64-bit and 32-bit, from the zips
# scripts/build-windows.sh makes: what the DLL exports and imports, then
# ombrel.exe against the Linux ombrel byte for byte (renders of the demo
# files, random modules and real songs, also at other rates, in parts and
# with repeats; info as text and JSON; names outside any code page), C
# programs linked to the DLL and statically (both READMEs' examples), a
# FLAC output refused, play without a sound device and through Wine's ALSA
# driver (the frames kept by ALSA's file plugin), and renders ended by
# Ctrl-C, a closed console and a kill.
#
# Usage: scripts/test-windows.sh [LINUX-BUILD]   (default build/: its ombrel
# and ombrel_windows_fixtures)
# Needs mingw-w64 (x86-64 and i686, posix), wine with wine64 and wine32.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD

linux=$(cd "${1:-build}" 2>/dev/null && pwd || echo "${1:-build}")
ombrel=$linux/ombrel
out=$root/build-windows
work=$out/tests
export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
jobs=${OMBREL_JOBS:-$(nproc)}
version=$(sed -n 's/^#define OMBREL_VERSION_STRING "\(.*\)"$/\1/p' include/ombrel/ombrel.h)

. scripts/checks.sh
finish() {
  timeout 30 wineserver -k >/dev/null 2>&1
  # What is left is small (texts, digests, a few short renders).
  rm -rf "$work/songs" "$work/some" "$work/zip"
  tally windows
  exit
}
# Runs a Windows program under Wine, bounded in time.
win() { timeout 300 wine "$@"; }

for tool in x86_64-w64-mingw32-gcc-posix i686-w64-mingw32-gcc-posix x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump \
            wine wineserver unzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    result 1 "tools" "$tool is missing (scripts/install-deps.sh --with-wine)"
    finish
  fi
done
for program in "$ombrel" "$linux/ombrel_windows_fixtures"; do
  if [ ! -x "$program" ]; then
    result 1 "tools" "$program is missing (the Linux build with tests)"
    finish
  fi
done

# --- the zips --------------------------------------------------------------------
if OMBREL_JOBS=$jobs bash scripts/build-windows.sh "$out" >"$out.log" 2>&1; then
  result 0 "scripts/build-windows.sh makes ombrel-$version-win64.zip and -win32.zip"
else
  tail -30 "$out.log" >&2
  result 1 "scripts/build-windows.sh makes the zips"
  finish
fi
rm -f "$out.log"
# The console driver of the interruption tests, for each architecture.
for arch in win64 win32; do
  build=$root/build-$arch
  if cmake --build "$build" --parallel "$jobs" --target ombrel_console_driver >"$out.log" 2>&1; then
    cp "$build/ombrel_console_driver.exe" "$out/$arch-driver.exe"
  else
    tail -20 "$out.log" >&2
    result 1 "$arch: the console driver builds"
  fi
done
rm -f "$out.log"
rm -rf "$work"
mkdir -p "$work"
expected_files="LICENSE README.md bin/libombrel-1.dll bin/ombrel.exe include/ombrel/ombrel.h
lib/cmake/ombrel/ombrelConfig.cmake lib/cmake/ombrel/ombrelConfigVersion.cmake lib/cmake/ombrel/ombrelTargets-release.cmake
lib/cmake/ombrel/ombrelTargets.cmake lib/libombrel.a lib/libombrel.dll.a lib/pkgconfig/ombrel.pc"
for arch in win64 win32; do
  unzip -q "$out/ombrel-$version-$arch.zip" -d "$work/zip"
  listed=$(cd "$work/zip/ombrel-$version-$arch" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  if [ "$listed" = "$(echo $expected_files) " ]; then
    result 0 "$arch zip holds the tool, DLL, import and static library, header, pkg-config, CMake, README, licence"
  else
    result 1 "$arch zip contents" "$listed"
  fi
done

# --- a private Wine prefix: both architectures, no display, no sound --------------
if [ ! -f "$WINEPREFIX/.ombrel-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  WINEARCH=win64 timeout 180 wineboot -i >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
  timeout 60 wineserver -w
  if timeout 30 wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics 2>/dev/null | grep -q null; then
    touch "$WINEPREFIX/.ombrel-ready"
  else
    result 1 "private Wine prefix" "wineboot or reg failed"
    finish
  fi
fi

# --- the modules, and what the Linux tool makes of them ---------------------------------
# Relative paths, the same for both tools (the tools print them).
cd "$work" || exit 1
mkdir -p songs some
cp "$root"/examples/*.dtm songs/
corpus=${OMBREL_MOD_CORPUS:-$root/../shared/corpus/mod}
songs=()
if ls "$corpus"/*.mod >/dev/null 2>&1; then
  songs=("$corpus"/*.mod)
else
  echo "NOTE no ProTracker corpus at $corpus: real songs left out"
fi
if "$linux/ombrel_windows_fixtures" songs "${songs[@]}" >fixtures.txt; then
  result 0 "fixtures: demo files, $(grep -c '^random' fixtures.txt) random modules, ${#songs[@]} real songs"
else
  result 1 "fixtures" "the fixture writer failed"
fi
# The variants are rendered of a few: the demo files, random modules and
# the first two real songs.
cp songs/demo*.dtm songs/random-[1-4]*.dtm some/
for song in $(grep -- '-mod\.dtm$' fixtures.txt | head -2); do cp "songs/$song" some/; done
wide_dir="ünïcødé 日本"
wide_name="Dämmerung über Ωmega.dtm"
mkdir -p "$wide_dir"
cp songs/demo.dtm "$wide_dir/$wide_name"

# The digest of each file in a folder, which then goes.
digests() { (cd "$1" && sha256sum -- * 2>/dev/null | LC_ALL=C sort -k2); rm -rf "$1"; }
variants=("default|songs|" "rate|some|--rate 48000" "part|some|--start 10 --end 0:25.5 --fade 2"
          "repeat|some|--repeat 1" "float|some|--float --rate 22050" "bits24|some|--bits 24 --start 500ms")
for variant in "${variants[@]}"; do
  IFS='|' read -r name folder options <<<"$variant"
  # shellcheck disable=SC2086
  "$ombrel" render $folder/*.dtm -o "linux/$name/" -j "$jobs" $options 2>"linux-$name.err" | sort >"linux-$name.out"
  echo "status ${PIPESTATUS[0]}" >>"linux-$name.out"
  sort -o "linux-$name.err" "linux-$name.err"
  # The renders are kept as their digests: gigabytes of real songs at
  # several rates are not left on the disk.
  [ "$name" = default ] && cp linux/default/demo.wav demo.wav
  digests "linux/$name" >"linux-$name.sums"
done
"$ombrel" info songs/*.dtm >linux-info.txt 2>&1; echo "status $?" >>linux-info.txt
"$ombrel" info songs/*.dtm --json >linux-info.json 2>&1; echo "status $?" >>linux-info.json
# The same texts on Windows, but for the sound system's name.
text_commands=("--version" "help" "help render" "help play" "help devices" "render" "render songs/demo.dtm -o x.wav --rate 7")
for command in "${text_commands[@]}"; do
  # shellcheck disable=SC2086
  file=linux-text-$(tr -c 'a-z0-9\n' _ <<<"$command").txt
  "$ombrel" $command 2>&1 | sed 's/the ALSA /the WinMM /' >"$file"; echo "status ${PIPESTATUS[0]}" >>"$file"
done
"$ombrel" render songs/demo.dtm -o - --start 1:30 >linux-stream.wav 2>/dev/null
"$ombrel" render songs/demo.dtm --rate 48000 --start 1500ms -o - 2>/dev/null | tail -c +45 >linux-readme.pcm
# What play sends to the sound device: the song's frames, and its line.
"$ombrel" render songs/demo.dtm --start 48 -o - 2>/dev/null | tail -c +45 >linux-play.pcm
# ALSA's file plugin in front of its null device keeps what a player sends
# (for the Linux tool, and for Wine's ALSA driver under the Windows one).
capture() {
  mkdir -p "$work/alsa-$1"
  printf 'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n' "$work/$1.raw" >"$work/alsa-$1/.asoundrc"
  rm -f "$work/$1.raw"
  echo "$work/alsa-$1"
}
# The 16-bit stereo frames of a raw file that are not silent, one a line.
sounding() { od -An -v -tx4 -w4 "$1" | grep -v ' 00000000$'; }
HOME=$(capture linux-play) timeout 60 "$ombrel" play songs/demo.dtm --start 48 >linux-play.out 2>&1
echo "status $?" >>linux-play.out
result $([ -s demo.wav ] && grep -q ' demo.wav$' linux-part.sums; echo $?) "Linux reference renders with $ombrel"

# The README's example, as a Windows programmer would copy it.
sed -n '/^## Using the library/,/^## /p' "$root/README.md" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d' >readme.c

# Compares two files; the reason names the first difference.
same() { cmp "$1" "$2" 2>&1 | head -1; }

# --- each architecture ---------------------------------------------------------------------
for arch in win64 win32; do
  zip=$work/zip/ombrel-$version-$arch
  exe=$zip/bin/ombrel.exe
  dll=$zip/bin/libombrel-1.dll
  if [ "$arch" = win64 ]; then
    prefix=x86_64-w64-mingw32; format="pei-x86-64"; magic="020b"
  else
    prefix=i686-w64-mingw32; format="pei-i386"; magic="010b"
  fi

  # What the DLL and the tool are, export and import.
  dump=$($prefix-objdump -p "$dll")
  if grep -q "file format $format" <<<"$dump" && grep -Eq "^Magic[[:space:]]+$magic" <<<"$dump"; then
    result 0 "$arch: libombrel-1.dll is a $format DLL"
  else
    result 1 "$arch: libombrel-1.dll format" "$(grep -E 'file format|Magic' <<<"$dump" | tr '\n' ' ')"
  fi
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
            sed -n 's/^[[:space:]]*\[ *[0-9]*\][[:space:]]*//p' | LC_ALL=C sort | tr '\n' ' ')
  api=$(sed -n 's/^[[:space:]]*\(ombrel_[a-z0-9_]*\);.*/\1/p' "$root/library/ombrel.map" | LC_ALL=C sort | tr '\n' ' ')
  if [ -n "$api" ] && [ "$exports" = "$api" ]; then
    result 0 "$arch: the DLL exports the C API's $(wc -w <<<"$api") functions by name, and nothing else"
  else
    result 1 "$arch: the DLL exports the C API only" "exports: $exports"
  fi
  for binary in "$dll" "$exe"; do
    imports=$($prefix-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
    unexpected=$(grep -viE '^(kernel32|msvcrt|shell32|winmm)\.dll$|^api-ms-win-.*\.dll$' <<<"$imports" || true)
    if [ -n "$imports" ] && [ -z "$unexpected" ]; then
      result 0 "$arch: $(basename "$binary") imports system DLLs only ($(echo $imports))"
    else
      result 1 "$arch: $(basename "$binary") imports system DLLs only" "also: $(echo $unexpected)"
    fi
  done
  # Texts: version, help, usage errors, info in words and as JSON.
  texts_ok=0
  for command in "${text_commands[@]}"; do
    file=linux-text-$(tr -c 'a-z0-9\n' _ <<<"$command").txt
    # shellcheck disable=SC2086
    win "$exe" $command >"$arch-$file" 2>&1; echo "status $?" >>"$arch-$file"
    if ! cmp -s "$file" "$arch-$file"; then
      texts_ok=1; echo "ombrel $command: $(diff "$file" "$arch-$file" | head -5)"
    fi
  done
  result $texts_ok "$arch: --version, help and usage errors as on Linux (text and exit status; WinMM for ALSA)"
  win "$exe" info songs/*.dtm >"$arch-info.txt" 2>&1; echo "status $?" >>"$arch-info.txt"
  result $(cmp -s linux-info.txt "$arch-info.txt"; echo $?) "$arch: info of every module, the same text" \
         "$(diff linux-info.txt "$arch-info.txt" | head -5)"
  win "$exe" info songs/*.dtm --json >"$arch-info.json" 2>&1; echo "status $?" >>"$arch-info.json"
  result $(cmp -s linux-info.json "$arch-info.json"; echo $?) "$arch: info --json of every module, the same data" \
         "$(diff linux-info.json "$arch-info.json" | head -5)"

  # Renders, byte for byte.
  for variant in "${variants[@]}"; do
    IFS='|' read -r name folder options <<<"$variant"
    # shellcheck disable=SC2086
    win "$exe" render $folder/*.dtm -o "$arch/$name/" -j "$jobs" $options 2>"$arch-$name.err" |
      sed "s| -> $arch/| -> linux/|" | sort >"$arch-$name.out"
    echo "status ${PIPESTATUS[0]}" >>"$arch-$name.out"
    sed -i "s|$arch/$name/|linux/$name/|g" "$arch-$name.err"
    sort -o "$arch-$name.err" "$arch-$name.err"
    files=$(wc -l <"linux-$name.sums")
    digests "$arch/$name" >"$arch-$name.sums"
    problem=$(diff "linux-$name.sums" "$arch-$name.sums" 2>&1 | head -3)
    [ -z "$problem" ] && ! cmp -s "linux-$name.out" "$arch-$name.out" && problem=$(diff "linux-$name.out" "$arch-$name.out" | head -3)
    [ -z "$problem" ] && ! cmp -s "linux-$name.err" "$arch-$name.err" && problem=$(diff "linux-$name.err" "$arch-$name.err" | head -3)
    result $([ -z "$problem" ]; echo $?) \
           "$arch: render ${options:-(defaults)} of $files files in $folder/, the same bytes and lines" "$problem"
  done
  win "$exe" render songs/demo.dtm -o - --start 1:30 >"$arch-stream.wav" 2>/dev/null
  result $(cmp -s linux-stream.wav "$arch-stream.wav"; echo $?) "$arch: render -o - streams the same bytes" \
         "$(same linux-stream.wav "$arch-stream.wav")"

  # Names outside every code page: a file, a folder walk, an output.
  problem=""
  win "$exe" info "$wide_dir/$wide_name" >"$arch-wide.txt" 2>&1 || problem="info failed: $(head -2 "$arch-wide.txt")"
  grep -qx "file: $wide_dir/$wide_name" "$arch-wide.txt" || problem=${problem:-"info says $(head -1 "$arch-wide.txt")"}
  win "$exe" render "$wide_dir/$wide_name" -o "$wide_dir/Ωut $arch.wav" >/dev/null 2>"$arch-wide.err" ||
    problem=${problem:-"render failed: $(cat "$arch-wide.err")"}
  [ -z "$problem" ] && problem=$(same demo.wav "$wide_dir/Ωut $arch.wav")
  win "$exe" render "$wide_dir" -o "$wide_dir/$arch-walk/" >/dev/null 2>"$arch-wide.err" ||
    problem=${problem:-"folder render failed: $(cat "$arch-wide.err")"}
  [ -z "$problem" ] && problem=$(same demo.wav "$wide_dir/$arch-walk/${wide_name%.dtm}.wav")
  result $([ -z "$problem" ]; echo $?) "$arch: names outside the code page open, walk and are written ($wide_name)" "$problem"

  # C programs: the README's example linked to the DLL and statically, and
  # a name outside the code page opened through the DLL from UTF-8.
  cc=$prefix-gcc-posix
  pc() { PKG_CONFIG_LIBDIR=$zip/lib/pkgconfig pkg-config "$@" ombrel; }
  mkdir -p "$arch-dll" "$arch-static"
  cp "$dll" "$arch-dll/"
  problem=""
  # shellcheck disable=SC2046
  $cc -std=c99 -Wall -Wextra -Werror readme.c $(pc --cflags --libs) -o "$arch-dll/readme.exe" 2>"$arch-cc.err" ||
    problem="the DLL build failed: $(head -3 "$arch-cc.err")"
  # shellcheck disable=SC2046
  $cc -std=c99 -Wall -Wextra -Werror readme.c $(pc --static --cflags --libs) -static -o "$arch-static/readme.exe" \
      2>"$arch-cc.err" || problem=${problem:-"the static build failed: $(head -3 "$arch-cc.err")"}
  # shellcheck disable=SC2046
  $cc -std=c99 -municode "$root/tests/windows/Utf8Open.c" $(pc --cflags --libs) -o "$arch-dll/utf8_open.exe" \
      2>"$arch-cc.err" || problem=${problem:-"utf8_open failed to build: $(head -3 "$arch-cc.err")"}
  result $([ -z "$problem" ]; echo $?) "$arch: the README's example builds against the zip, with the DLL and statically" "$problem"
  problem=""
  for program in "$arch-static/readme.exe" "$exe"; do
    $prefix-objdump -p "$program" | grep -qi 'DLL Name: libombrel' && problem="$program needs libombrel-1.dll"
    $prefix-objdump -p "$program" | grep -q '^\[Ordinal/Name Pointer\] Table' && problem="$program exports functions"
  done
  result $([ -z "$problem" ]; echo $?) "$arch: programs linked with the static library need no DLL of ours and export nothing" \
         "$problem"
  for kind in dll static; do
    win "$arch-$kind/readme.exe" songs/demo.dtm >"$arch-$kind.pcm" 2>"$arch-$kind.err"
    result $(cmp -s linux-readme.pcm "$arch-$kind.pcm"; echo $?) \
           "$arch: the README's example linked $([ $kind = dll ] && echo to the DLL || echo statically) writes ombrel render's frames" \
           "$(same linux-readme.pcm "$arch-$kind.pcm") $(head -1 "$arch-$kind.err")"
  done
  # The zip's README example, built by its own two command lines from the
  # zip's folder, prints the song's title and length.
  sed -n '/^```c$/,/^```$/p' "$zip/README.md" | sed '1d;$d' >"$arch-song.c"
  want=$(awk -F': ' '/^title: /{t=$2} /^length_ms: /{l=$2} END{printf "%s, %.1f s", t, l/1000}' "$arch-wide.txt")
  problem=""
  (cd "$zip" && $prefix-gcc "$work/$arch-song.c" -Iinclude -Llib -lombrel -o "$work/$arch-dll/song.exe" &&
     $prefix-gcc "$work/$arch-song.c" -Iinclude lib/libombrel.a -static -lstdc++ -o "$work/$arch-static/song.exe") \
    >"$arch-cc.err" 2>&1 || problem="the build failed: $(head -3 "$arch-cc.err")"
  for kind in dll static; do
    [ -n "$problem" ] && break
    got=$(win "$arch-$kind/song.exe" songs/demo.dtm 2>&1 | tr -d '\r')
    [ "$got" = "$want" ] || problem="$kind: got '$got', want '$want'"
  done
  result $([ -z "$problem" ]; echo $?) "$arch: the zip README's example builds as it says (DLL and static) and runs" "$problem"
  got=$(win "$arch-dll/utf8_open.exe" "$wide_dir/$wide_name" 2>&1 | tr -d '\r')
  want="$(sed -n 's/^title: //p' "$arch-wide.txt") $(sed -n 's/^length_ms: //p' "$arch-wide.txt")"
  result $([ "$got" = "$want" ]; echo $?) "$arch: the DLL opens a UTF-8 name outside the code page" "got: $got"

  # No FLAC on Windows: refused with the reason, nothing written.
  mkdir -p "$arch-flac"
  said=$(win "$exe" render songs/demo.dtm -o "$arch-flac/demo.flac" 2>&1 | tr -d '\r'; echo "status ${PIPESTATUS[0]}")
  want="ombrel: $arch-flac/demo.flac: this Windows build of ombrel writes no FLAC files (render to a .wav)
status 1"
  result $([ "$said" = "$want" ] && [ -z "$(ls -A "$arch-flac")" ]; echo $?) "$arch: a FLAC output is refused with the reason, exit 1" \
         "$said; left: $(ls -A "$arch-flac")"
  # play without a sound device: the system's reason, exit 1.
  win "$exe" play songs/demo.dtm >"$arch-play.out" 2>"$arch-play.err"
  status=$?
  reason=$(sed -n 's/^ombrel: sound device "default": cannot be opened: //p' "$arch-play.err")
  result $([ $status = 1 ] && [ -n "$reason" ]; echo $?) "$arch: play without a sound device refuses with the system's reason ($reason), exit 1" \
         "status $status: $(cat "$arch-play.err")"
  win "$exe" devices >"$arch-devices.out" 2>&1
  result $(grep -q '^default ' "$arch-devices.out"; echo $?) "$arch: devices lists the default device" "$(cat "$arch-devices.out")"
  # play to a device: through WinMM and Wine's ALSA driver, the song's
  # frames from its first one, none changed (Wine's close cuts what it
  # still holds: up to 100 ms of the end are let go), and the Linux tool's
  # line and status.
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1
  HOME=$(capture "$arch-play") win "$exe" play songs/demo.dtm --start 48 2>&1 | tr -d '\r' >"$arch-play.out"
  echo "status ${PIPESTATUS[0]}" >>"$arch-play.out"
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
  # Wine plays silence of its own before the first block and where a block
  # comes late (a busy machine): the frames that sound are compared.
  touch "$arch-play.raw"
  sounding linux-play.pcm >linux-play.frames; sounding "$arch-play.raw" >"$arch-play.frames"
  want=$(wc -l <linux-play.frames); got=$(wc -l <"$arch-play.frames")
  problem=""
  cmp -s linux-play.out "$arch-play.out" || problem="said: $(tr '\n' ' ' <"$arch-play.out")"
  [ -z "$problem" ] && [ "$got" -lt $((want - 44100 / 10)) ] && problem="$got of the $want frames played"
  [ -z "$problem" ] && ! head -n "$got" linux-play.frames | cmp -s - "$arch-play.frames" &&
    problem="not render's frames: $(head -n "$got" linux-play.frames | cmp - "$arch-play.frames" 2>&1 | head -1)"
  result $([ -z "$problem" ]; echo $?) "$arch: play through WinMM and Wine's ALSA driver sends render's frames ($got of $want)" \
         "$problem"

  # Renders ended from outside leave nothing behind; a dead render's file
  # goes with the next render into its folder.
  winexe="Z:${exe//\//\\}"
  long=(render songs/demo.dtm --repeat 100 --rate 8000)
  for mode in interrupt close kill; do
    folder=$arch-$mode
    mkdir -p "$folder"
    said=$(win "$out/$arch-driver.exe" "$mode" "$folder" "$winexe" "${long[@]}" -o "$folder/long.wav" 2>&1 | tr -d '\r')
    left=$(ls -A "$folder")
    case $mode in
      interrupt) want="exit 130" ;;
      close) want="exit 0" ;;
      kill) want="exit 9" ;;
    esac
    result $([ "$said" = "$want" ] && [ -z "$left" ]; echo $?) "$arch: a render ended by $mode leaves nothing ($said)" \
           "the driver said: $said; left: $left"
  done
  folder=$arch-leftovers
  mkdir -p "$folder"
  said=$(win "$out/$arch-driver.exe" leftovers "$folder" "$winexe" render songs/demo.dtm -o "$folder/demo.wav" 2>&1 | tr -d '\r' | tr '\n' ' ')
  result $([ "$said" = "exit 0 dead: gone running: kept " ] && cmp -s "$folder/demo.wav" demo.wav; echo $?) \
         "$arch: a render removes a dead render's temporary file from its folder, and keeps a running one's" "$said"
done
finish
