#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The GStreamer plug-in through GStreamer's own tools, uninstalled (the
# plug-in path and a registry of the test's own are set by ctest):
# - gst-launch-1.0 filesrc ! decodebin ! wavenc writes exactly the PCM of
#   `ombrel render` for the demo modules, real songs and packed files (one
#   file also read through fdsrc, a source that cannot seek), and
#   so does playbin3 (decodebin3 wants the decoder's static source pad);
# - gst-discoverer-1.0 sees the title, the duration and the type, and
#   gst-typefind-1.0 the type by content, without an extension too, on the
#   content probe's cases (a module, a packed file, whatever it packs,
#   neither, a file shorter than the probe's bytes);
# - ombreldec's properties (repeats, stereo-separation, gain, mute, solo)
#   give exactly the PCM of `ombrel render` with the same options, and
#   gst-inspect-1.0 shows them; tracks beyond the song's fail the file with
#   the tool's reason;
# - a truncated module, a non-module and an empty file fail with the
#   loader's reason, one error and nothing downstream, through
#   ombrel_gst_run (gst-launch-1.0 1.22 can miss an error posted before its
#   main loop runs: see pipeline_run.c).
# Every command has a deadline of its own: a hang fails in seconds and is
# named.
# Usage: gst_launch_test.sh OMBREL PCM_COMPARE GST_RUN SOURCE_DIR FIXTURES_DIR WORK_DIR
set -uo pipefail
ombrel=$1 compare=$2 gst_run=$3 source=$4 fixtures=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a GStreamer tool with a deadline, its output into LOG; a hang is a
# failure that names the command.
deadline=60
bounded() {
  local log=$1; shift
  timeout -k 5 "$deadline" "$@" >"$log" 2>&1
  local status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "timed out after $deadline s (a hang): $*"
    return 124
  fi
  return "$status"
}

files=("$source/examples/demo.dtm" "$source/examples/demo-classic.dtm" "$source/examples/demo-packed.dtm"
       "$fixtures/packed-song")
for f in "$fixtures"/*.dtm; do
  case $(basename "$f") in truncated.dtm|not-a-module.dtm|empty.dtm|short.dtm) ;; *) files+=("$f") ;; esac
done
[ "${#files[@]}" -gt 4 ] || echo "note: no real songs (../shared/corpus/mod absent): demo modules only"
files+=("$fixtures/short.dtm")

# 1. decodebin + wavenc against ombrel render, byte for byte.
for f in "${files[@]}"; do
  name=$(basename "$f")
  "$ombrel" render "$f" -o "$work/$name.expected.wav" >/dev/null || { fail "ombrel render $name"; continue; }
  if ! bounded "$work/$name.log" gst-launch-1.0 -q filesrc location="$f" ! decodebin ! wavenc ! \
       filesink location="$work/$name.gst.wav"; then
    fail "gst-launch $name: $(cat "$work/$name.log")"; continue
  fi
  "$compare" "$work/$name.expected.wav" "$work/$name.gst.wav" >/dev/null || fail "decodebin PCM of $name"
done
# From a pipe: no size, no seeking upstream; the element gathers the file to its end.
f="$source/examples/demo-packed.dtm"
if bounded "$work/pushed.log" gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! wavenc ! filesink location="$work/pushed.wav" <"$f"
then
  "$compare" "$work/demo-packed.dtm.expected.wav" "$work/pushed.wav" >/dev/null || fail "fdsrc PCM"
else
  fail "fdsrc pipeline: $(cat "$work/pushed.log")"
fi

# playbin3: decodebin3 feeds the decoder from a multiqueue.
f="$source/examples/demo.dtm"
if bounded "$work/playbin3.log" gst-launch-1.0 -q playbin3 uri="file://$f" flags=0x2 \
     audio-sink="wavenc ! filesink location=$work/playbin3.wav"; then
  "$compare" "$work/demo.dtm.expected.wav" "$work/playbin3.wav" >/dev/null || fail "playbin3 PCM"
else
  fail "playbin3: $(cat "$work/playbin3.log")"
fi

# 2. discoverer and typefind.
for f in "$source/examples/demo.dtm" "$fixtures/packed-song" "${files[@]:4:1}"; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  title=$("$ombrel" info "$f" | sed -n 's/^title: //p')
  ms=$("$ombrel" info "$f" | sed -n 's/^length_ms: //p')
  duration=$(printf '%d:%02d:%02d.%03d' $((ms / 3600000)) $((ms / 60000 % 60)) $((ms / 1000 % 60)) $((ms % 1000)))
  bounded "$work/discoverer.log" gst-discoverer-1.0 -t 30 -v "$f"
  out=$(cat "$work/discoverer.log")
  grep -q "^  Duration: $duration" <<<"$out" || fail "discoverer duration of $name (want $duration): $out"
  grep -qF "title: $title" <<<"$out" || fail "discoverer title of $name (want $title)"
  grep -q "audio #0: audio/x-dtm" <<<"$out" || fail "discoverer type of $name"
  grep -q "Seekable: yes" <<<"$out" || fail "discoverer: $name not seekable"
  bounded "$work/typefind.log" gst-typefind-1.0 "$f"
  type=$(cat "$work/typefind.log")
  [ "$type" = "$f - audio/x-dtm" ] || fail "typefind $name: $type"
done
# The content probe's cases, by content alone: a packed file is offered to
# the decoder whatever it packs (below, it refuses one of no module).
for f in unnamed-module packed-song packed-text text eight-bytes not-a-module.dtm; do
  bounded "$work/typefind.log" gst-typefind-1.0 "$fixtures/$f"
  type=$(cat "$work/typefind.log")
  case $f in
    unnamed-module|packed-*) [ "$type" = "$fixtures/$f - audio/x-dtm" ] || fail "typefind $f: $type" ;;
    *) grep -q "audio/x-dtm" <<<"$type" && fail "typefind takes $f for a module: $type" ;;
  esac
done

# 3. bad files: one error with the loader's reason, nothing downstream, and
# the pipeline stops: alone, in decodebin, in playbin.
for f in "$fixtures/truncated.dtm" "$fixtures/not-a-module.dtm" "$fixtures/empty.dtm" "$fixtures/packed-text"; do
  name=$(basename "$f")
  reason=$("$ombrel" info "$f" 2>&1 >/dev/null | sed "s|^ombrel: $f: ||")
  [ -n "$reason" ] || { fail "ombrel info gives no reason for $name"; continue; }
  pipelines=("filesrc location=$f ! ombreldec ! fakesink")
  [ "$name" = truncated.dtm ] || [ "$name" = packed-text ] && pipelines+=("filesrc location=$f ! decodebin ! fakesink"
                                            "playbin uri=file://$f audio-sink=fakesink video-sink=fakesink")
  for p in "${pipelines[@]}"; do
    "$gst_run" --timeout 30 --error "Cannot play this module: $reason" "$p" >"$work/bad.log" 2>&1 ||
      fail "$name: $(cat "$work/bad.log")"
  done
done

# 4. The listener's controls: each property against the tool's option, on
# the demo module and a real song.
controls=("repeats=1|--repeat 1" "stereo-separation=0|--stereo-separation 0"
          "stereo-separation=160|--stereo-separation 160" "gain=-4.5|--gain -4.5" "gain=12|--gain 12"
          "mute=2-3,5|--mute 2-3,5" "solo=1,4|--solo 1,4"
          "mute=1,2 solo=2,6 stereo-separation=40 gain=2.5 repeats=1|--mute 1,2 --solo 2,6 --stereo-separation 40 --gain 2.5 --repeat 1")
songs=("$source/examples/demo.dtm")
[ "${#files[@]}" -gt 5 ] && { songs+=("${files[4]}"); controls+=("mute=2 stereo-separation=25|--mute 2 --stereo-separation 25"); }
for f in "${songs[@]}"; do
  name=$(basename "$f")
  for c in "${controls[@]}"; do
    properties=${c%%|*} options=${c#*|}
    [ "$f" != "$source/examples/demo.dtm" ] && [[ $properties != *25 ]] && continue
    # shellcheck disable=SC2086 # the properties and options are words
    "$ombrel" render "$f" $options -o "$work/controls.wav" --force >/dev/null || { fail "ombrel render $name $options"; continue; }
    # shellcheck disable=SC2086
    if ! bounded "$work/controls.log" gst-launch-1.0 -q filesrc location="$f" ! ombreldec $properties ! wavenc ! \
         filesink location="$work/controls.gst.wav"; then
      fail "gst-launch $name $properties: $(cat "$work/controls.log")"; continue
    fi
    "$compare" "$work/controls.wav" "$work/controls.gst.wav" >/dev/null || fail "$name with $properties: not the PCM of render $options"
  done
done
# Tracks beyond the song's fail the file, as in the tool.
f=$source/examples/demo.dtm
for c in "mute=9|--mute 9" "solo=2,12|--solo 2,12"; do
  properties=${c%%|*} options=${c#*|}
  # shellcheck disable=SC2086
  reason=$("$ombrel" render "$f" $options -o "$work/beyond.wav" 2>&1 | sed "s|^ombrel: $f: ||")
  "$gst_run" --timeout 30 --error "Cannot play this module: $reason" "filesrc location=$f ! ombreldec $properties ! fakesink" \
    >"$work/beyond.log" 2>&1 || fail "$properties: $(cat "$work/beyond.log")"
done
# gst-inspect-1.0: each property, its range and default, changeable while playing.
bounded "$work/inspect.log" gst-inspect-1.0 ombreldec
for p in "repeats|Integer. Range: -1 - 2147483647 Default: 0" "stereo-separation|Integer. Range: 0 - 200 Default: 100" \
         "gain|Double. Range: *-24 - *12 Default: *0" 'mute|String. Default: ""' 'solo|String. Default: ""'; do
  block=$(grep -A2 "^  ${p%%|*} *: " "$work/inspect.log")
  grep -q "changeable in NULL, READY, PAUSED or PLAYING state" <<<"$block" && grep -q "${p#*|}" <<<"$block" ||
    fail "gst-inspect-1.0 ombreldec: ${p%%|*} not as set up: ${block:-absent}"
done

[ "$failures" -eq 0 ] && echo "gst-launch, discoverer, typefind and inspect: all checks passed"
[ "$failures" -eq 0 ]
