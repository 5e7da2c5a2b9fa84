#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The GStreamer plug-in through GStreamer's own tools, uninstalled (the
# plug-in path and a registry of the test's own are set by ctest):
# - gst-launch-1.0 filesrc ! decodebin ! wavenc writes exactly the PCM of
#   `ombrel render` for the demo modules, real songs and packed files (one
#   file also read through fdsrc, a source that cannot seek), and
#   so does playbin3 (decodebin3 wants the decoder's static source pad);
# - gst-discoverer-1.0 sees the title, the duration and the type, and
#   gst-typefind-1.0 the type by content (also without an extension);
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
bounded "$work/typefind.log" gst-typefind-1.0 "$fixtures/not-a-module.dtm"
type=$(cat "$work/typefind.log")
grep -q "audio/x-dtm" <<<"$type" && fail "typefind takes text for a module: $type"

# 3. bad files: one error with the loader's reason, nothing downstream, and
# the pipeline stops: alone, in decodebin, in playbin.
for f in "$fixtures/truncated.dtm" "$fixtures/not-a-module.dtm" "$fixtures/empty.dtm"; do
  name=$(basename "$f")
  reason=$("$ombrel" info "$f" 2>&1 >/dev/null | sed "s|^ombrel: $f: ||")
  [ -n "$reason" ] || { fail "ombrel info gives no reason for $name"; continue; }
  pipelines=("filesrc location=$f ! ombreldec ! fakesink")
  [ "$name" = truncated.dtm ] && pipelines+=("filesrc location=$f ! decodebin ! fakesink"
                                            "playbin uri=file://$f audio-sink=fakesink video-sink=fakesink")
  for p in "${pipelines[@]}"; do
    "$gst_run" --timeout 30 --error "Cannot play this module: $reason" "$p" >"$work/bad.log" 2>&1 ||
      fail "$name: $(cat "$work/bad.log")"
  done
done

[ "$failures" -eq 0 ] && echo "gst-launch, discoverer and typefind: all checks passed"
[ "$failures" -eq 0 ]
