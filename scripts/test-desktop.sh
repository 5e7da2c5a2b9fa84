#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the GStreamer and Audacious plug-ins with their tests and runs the
# whole headless check of both (ctest label "desktop"): gst-check unit
# tests, gst-launch / discoverer / typefind against `ombrel render`, seeks of
# a playbin and a pipeline against the library, the element's error and end
# paths run hundreds of times at once, and Audacious driven with audtool.
# Also checks that `cmake --install` puts each plug-in in its player's
# folder. Needs the packages of scripts/install-deps.sh
# --with-desktop.
# Usage: scripts/test-desktop.sh [BUILD_DIR]   (default build-desktop)
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-desktop}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_TESTS=ON -DOMBREL_SANITIZE= \
      -DOMBREL_GSTREAMER=ON -DOMBREL_AUDACIOUS=ON -DOMBREL_DESKTOP_TESTS=ON >/dev/null || exit 1
targets=(ombrel gstombrel ombrel_audacious ombrel_desktop_fixtures ombrel_pcm_compare ombrel_gst_unit_tests
         ombrel_gst_seek_test ombrel_gst_run ombrel_aud_test_output)
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}" || exit 1

# Install layout: each component into its player's folder under the prefix.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
ok=1
for component in gstreamer audacious; do
  DESTDIR=$stage cmake --install "$dir" --component "$component" --prefix /usr >/dev/null || ok=0
done
gst_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
aud_dir=$(pkg-config --variable=plugin_dir audacious)/Input
[ -f "$stage$gst_dir/libgstombrel.so" ] || { echo "FAIL: libgstombrel.so not installed into $gst_dir"; ok=0; }
[ -f "$stage$aud_dir/ombrel.so" ] || { echo "FAIL: ombrel.so not installed into $aud_dir"; ok=0; }
[ "$ok" = 1 ] && echo "install: libgstombrel.so in $gst_dir, ombrel.so in $aud_dir"

ctest --test-dir "$dir" -L desktop --output-on-failure --no-tests=error --parallel 4 --timeout 300 || ok=0
[ "$ok" = 1 ]
