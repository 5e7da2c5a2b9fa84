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
# - a truncated module and a non-module fail with the loader's reason.
# Usage: gst_launch_test.sh OMBREL PCM_COMPARE SOURCE_DIR FIXTURES_DIR WORK_DIR
set -uo pipefail
ombrel=$1 compare=$2 source=$3 fixtures=$4 work=$5
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

files=("$source/examples/demo.dtm" "$source/examples/demo-classic.dtm" "$source/examples/demo-packed.dtm"
       "$fixtures/packed-song")
for f in "$fixtures"/*.dtm; do
  case $(basename "$f") in truncated.dtm|not-a-module.dtm) ;; *) files+=("$f") ;; esac
done
[ "${#files[@]}" -gt 4 ] || echo "note: no real songs (../shared/corpus/mod absent): demo modules only"

# 1. decodebin + wavenc against ombrel render, byte for byte.
for f in "${files[@]}"; do
  name=$(basename "$f")
  "$ombrel" render "$f" -o "$work/$name.expected.wav" >/dev/null || { fail "ombrel render $name"; continue; }
  if ! gst-launch-1.0 -q filesrc location="$f" ! decodebin ! wavenc ! filesink location="$work/$name.gst.wav" \
       >"$work/$name.log" 2>&1; then
    fail "gst-launch $name: $(cat "$work/$name.log")"; continue
  fi
  "$compare" "$work/$name.expected.wav" "$work/$name.gst.wav" >/dev/null || fail "decodebin PCM of $name"
done
# From a pipe: no size, no seeking upstream; the element gathers the file to its end.
f="$source/examples/demo-packed.dtm"
if gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! wavenc ! filesink location="$work/pushed.wav" <"$f" >"$work/pushed.log" 2>&1; then
  "$compare" "$work/demo-packed.dtm.expected.wav" "$work/pushed.wav" >/dev/null || fail "fdsrc PCM"
else
  fail "fdsrc pipeline: $(cat "$work/pushed.log")"
fi

# playbin3: decodebin3 feeds the decoder from a multiqueue.
f="$source/examples/demo.dtm"
if gst-launch-1.0 -q playbin3 uri="file://$f" flags=0x2 audio-sink="wavenc ! filesink location=$work/playbin3.wav" \
     >"$work/playbin3.log" 2>&1; then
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
  out=$(gst-discoverer-1.0 -t 120 -v "$f" 2>&1)
  grep -q "^  Duration: $duration" <<<"$out" || fail "discoverer duration of $name (want $duration): $out"
  grep -qF "title: $title" <<<"$out" || fail "discoverer title of $name (want $title)"
  grep -q "audio #0: audio/x-dtm" <<<"$out" || fail "discoverer type of $name"
  grep -q "Seekable: yes" <<<"$out" || fail "discoverer: $name not seekable"
  type=$(gst-typefind-1.0 "$f" 2>&1)
  [ "$type" = "$f - audio/x-dtm" ] || fail "typefind $name: $type"
done
type=$(gst-typefind-1.0 "$fixtures/not-a-module.dtm" 2>&1)
grep -q "audio/x-dtm" <<<"$type" && fail "typefind takes text for a module: $type"

# 3. bad files: the element's error carries the loader's reason.
for f in "$fixtures/truncated.dtm" "$fixtures/not-a-module.dtm"; do
  name=$(basename "$f")
  reason=$("$ombrel" info "$f" 2>&1 >/dev/null | sed "s|^ombrel: $f: ||")
  [ -n "$reason" ] || { fail "ombrel info gives no reason for $name"; continue; }
  pipelines=("filesrc location=$f ! ombreldec ! fakesink")
  [ "$name" = truncated.dtm ] && pipelines+=("filesrc location=$f ! decodebin ! fakesink")
  for p in "${pipelines[@]}"; do
    # shellcheck disable=SC2086
    if out=$(gst-launch-1.0 $p 2>&1); then
      fail "$name played: $p"
    else
      grep -qF "Cannot play this module: $reason" <<<"$out" || fail "$name: no reason \"$reason\" in: $out"
    fi
  done
done

[ "$failures" -eq 0 ] && echo "gst-launch, discoverer and typefind: all checks passed"
[ "$failures" -eq 0 ]
