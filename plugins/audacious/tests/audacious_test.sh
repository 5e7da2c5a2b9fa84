#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Audacious plug-in for real, headless: Debian's audacious binary
# unpacked into the build tree (copied, not linked, since Audacious finds its
# plug-ins relative to its own binary), a fresh configuration (16-bit
# output), our input plug-in and the test PCM file output, under
# dbus-run-session, driven with audtool.
# - songs played through to their end (demo modules, a real song, a packed
#   file without an extension) equal `ombrel render`;
# - audtool reads the title, the length and the song-info details;
# - a seek gives the library's samples from there;
# - a non-module, a truncated module, an empty file and a packed file of no
#   module are refused with the loader's reason;
# - by content alone (no extension), the library's probe decides: a module
#   and a packed file are the plug-in's, a text and a file shorter than the
#   probe's bytes are not;
# - with the stereo separation and the repeats in Audacious' configuration,
#   a song plays as `ombrel render` with the same options, its length
#   counting the repeats.
# - settings changed while a song plays are heard from the plug-in's next
#   block on, as the library renders them changed there.
# Usage: audacious_test.sh OMBREL PCM_COMPARE RENDER_CHANGED INPUT_PLUGIN OUTPUT_PLUGIN AUD_PLUGIN_DIR SOURCE_DIR
#                          FIXTURES WORK
set -uo pipefail

if [ "${1:-}" = --session ]; then
  shift
  session=1
else
  session=0
fi
ombrel=$1 compare=$2 render_changed=$3 input=$4 output=$5 plugin_dir=$6 source=$7 fixtures=$8 build=$9
root=$build/audacious-root
work=$build/run

if [ "$session" = 0 ]; then
  command -v dbus-run-session >/dev/null || { echo "dbus-run-session missing (Debian: dbus)"; exit 1; }
  if [ ! -x "$root/usr/bin/audacious" ]; then
    # Only the binary's package, unpacked: never installed.
    rm -rf "$build/deb" "$root" && mkdir -p "$build/deb"
    if ! (cd "$build/deb" && apt-get download audacious >/dev/null 2>&1); then
      echo "SKIP: the audacious package cannot be downloaded here (no Debian package source)"
      exit 77
    fi
    dpkg-deb -x "$build"/deb/audacious_*.deb "$root" || exit 1
  fi
  "$root/usr/bin/audacious" --version | grep -q '^Audacious 4\.' || { echo "not Audacious 4"; exit 1; }
  rm -rf "$root$plugin_dir" && mkdir -p "$root$plugin_dir/Input" "$root$plugin_dir/Output"
  cp "$input" "$root$plugin_dir/Input/" && cp "$output" "$root$plugin_dir/Output/" || exit 1
  rm -rf "$work" && mkdir -p "$work/config/audacious" "$work/data" "$work/cache" "$work/runtime"
  chmod 700 "$work/runtime"
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
  exec dbus-run-session -- bash "$0" --session "$@"
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
aud() { timeout 10 "$root/usr/bin/audtool" "$@"; }
pcm=$work/out.pcm
hold=$work/hold
export OMBREL_AUD_PCM=$pcm OMBREL_AUD_HOLD=$hold OMBREL_AUD_SET=$work/set

# Starts Audacious headless on a fresh configuration: 16-bit output and the
# lines given (the plug-in's settings); its log goes on in audacious.log.
start_audacious() {
  printf '[audacious]\noutput_bit_depth=16\n%s' "${1:-}" >"$work/config/audacious/config"
  "$root/usr/bin/audacious" --headless >>"$work/audacious.log" 2>&1 &
  aud_pid=$!
  for _ in $(seq 100); do aud version >/dev/null 2>&1 && break; sleep 0.1; done
  aud version >/dev/null 2>&1 || { echo "audacious does not answer: $(cat "$work/audacious.log")"; exit 1; }
}
stop_audacious() {
  aud shutdown >/dev/null 2>&1
  for _ in $(seq 50); do kill -0 "$aud_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$aud_pid" 2>/dev/null
  wait "$aud_pid" 2>/dev/null
}
start_audacious
trap stop_audacious EXIT

# Puts one file in the playlist and waits until its details are read.
load() {
  aud playlist-clear
  aud playlist-addurl "$1"
  for _ in $(seq 100); do
    [ "$(aud playlist-length)" = 1 ] && [ "$(aud playlist-song-length-frames 1)" != 0 ] && return 0
    sleep 0.05
  done
  return 1
}
# Plays the playlist and waits until the output closes.
play_through() {
  rm -f "$pcm" "$pcm.closed"
  aud playback-play
  for _ in $(seq 1200); do [ -f "$pcm.closed" ] && return 0; sleep 0.05; done
  return 1
}
field() { "$ombrel" info "$1" | sed -n "s/^$2: //p"; }

# 1. Played through, title and length.
files=("$source/examples/demo.dtm" "$source/examples/demo-classic.dtm" "$fixtures/packed-song")
[ -f "$fixtures/chill.dtm" ] && files+=("$fixtures/chill.dtm")
for f in "${files[@]}"; do
  name=$(basename "$f")
  load "$f" || { fail "$name: not read into the playlist"; continue; }
  title=$(aud playlist-tuple-data title 1)
  [ "$title" = "$(field "$f" title)" ] || fail "$name: title \"$title\""
  length=$(aud playlist-song-length-frames 1)
  [ "$length" = "$(field "$f" length_ms)" ] || fail "$name: length $length ms, want $(field "$f" length_ms)"
  play_through || { fail "$name: playback did not end"; continue; }
  "$ombrel" render "$f" -o "$work/$name.wav" >/dev/null
  "$compare" "$work/$name.wav" "$pcm" >/dev/null || fail "$name: PCM differs from ombrel render"
done

# 2. The song-info details.
f=$source/examples/demo.dtm
load "$f"

codec=$(aud playlist-tuple-data codec 1)
[ "$codec" = "Digital Tracker module" ] || fail "codec \"$codec\""
comment=$(aud playlist-tuple-data comment 1)
first=$(printf '%s tracks, %s positions, %s patterns, %s instruments' "$(field "$f" tracks)" "$(field "$f" positions)" \
        "$(field "$f" patterns)" "$(field "$f" instruments)")
grep -qF "$first" <<<"$comment" || fail "song-info comment without \"$first\": $comment"
grep -q "^01 kick$" <<<"$comment" || fail "song-info comment without the instrument names: $comment"

# 3. A seek, made while the output holds the first block back.
for seconds in 20 7; do
  load "$f"
  touch "$hold"
  rm -f "$pcm" "$pcm.closed"
  aud playback-play
  for _ in $(seq 100); do [ "$(aud playback-status)" = playing ] && break; sleep 0.05; done
  aud playback-seek "$seconds"
  for _ in $(seq 100); do [ "$(aud current-song-output-length-seconds)" = "$seconds" ] && break; sleep 0.05; done
  rm -f "$hold"
  for _ in $(seq 1200); do [ -f "$pcm.closed" ] && break; sleep 0.05; done
  "$ombrel" render "$f" -o "$work/seek-$seconds.wav" --start "$seconds" >/dev/null
  "$compare" "$work/seek-$seconds.wav" "$pcm" >/dev/null || fail "seek to $seconds s: PCM differs from ombrel render --start"
done

# 4. Bad files: refused, nothing played, the reason in the log.
for f in "$fixtures/not-a-module.dtm" "$fixtures/truncated.dtm" "$fixtures/empty.dtm" "$fixtures/packed-text"; do
  name=$(basename "$f")
  reason=$("$ombrel" info "$f" 2>&1 >/dev/null | sed "s|^ombrel: $f: ||")
  aud playlist-clear
  aud playlist-addurl "$f"
  rm -f "$pcm" "$pcm.closed"
  aud playback-play
  sleep 1
  [ "$(aud playback-status)" = stopped ] || fail "$name: still $(aud playback-status)"
  [ -s "$pcm" ] && fail "$name: played"
  grep -qF "$reason" "$work/audacious.log" || fail "$name: no \"$reason\" in the log: $(tail -5 "$work/audacious.log")"
done

# 5. By content alone: a module without an extension plays (a packed one
# did above); a text and a file shorter than the probe's bytes are not the
# plug-in's, which never opens them.
f=$fixtures/unnamed-module
if load "$f" && play_through; then
  "$ombrel" render "$f" -o "$work/unnamed.wav" >/dev/null
  "$compare" "$work/unnamed.wav" "$pcm" >/dev/null || fail "unnamed-module: PCM differs from ombrel render"
else
  fail "unnamed-module: not played"
fi
for name in text eight-bytes; do
  aud playlist-clear
  aud playlist-addurl "$fixtures/$name"
  rm -f "$pcm" "$pcm.closed"
  aud playback-play
  sleep 1
  [ -s "$pcm" ] && fail "$name: played"
  grep -q "\[read_tag\]: .*/$name: " "$work/audacious.log" && fail "$name: opened by the plug-in"
  grep -A1 "Error playing .*/$name:\$" "$work/audacious.log" | grep -q "format could not be determined" ||
    fail "$name: Audacious found a decoder for it: $(tail -4 "$work/audacious.log")"
done

# 6. The settings in the configuration, as the preferences store them.
stop_audacious
start_audacious $'[ombrel]\nstereo_separation=40\nrepeats=1\n'
f=$source/examples/demo.dtm
if load "$f"; then
  length=$(aud playlist-song-length-frames 1) once=$(field "$f" length_ms)
  # The demo plays from its first position to its last: once more is twice as long.
  [ $((length - 2 * once)) -ge -1 ] && [ $((length - 2 * once)) -le 1 ] || fail "length $length ms with a repeat, once $once ms"
  play_through || fail "playback with the settings did not end"
  "$ombrel" render "$f" --stereo-separation 40 --repeat 1 -o "$work/settings.wav" >/dev/null
  "$compare" "$work/settings.wav" "$pcm" >/dev/null || fail "with the settings: PCM differs from ombrel render --stereo-separation 40 --repeat 1"
else
  fail "with the settings: not read into the playlist"
fi

# 7. Changed while the song plays (the settings above in force), as the
# preferences change them: from the block after the output took 100 of
# the plug-in's blocks of 1024 frames.
f=$source/examples/demo.dtm
if load "$f"; then
  echo "stereo_separation=0,repeats=0@$((100 * 1024 * 4))" >"$work/set"
  play_through || fail "playback with settings changed did not end"
  rm -f "$work/set"
  "$render_changed" "$f" "$work/changed.raw" stereo_separation=40 repeats=1 $((100 * 1024)) stereo_separation=0 repeats=0 &&
    "$compare" "$work/changed.raw" "$pcm" >/dev/null || fail "settings changed while playing: PCM differs from the library's"
else
  fail "settings changed while playing: not read into the playlist"
fi

[ "$failures" -eq 0 ] && echo "audacious: all checks passed"
[ "$failures" -eq 0 ]
