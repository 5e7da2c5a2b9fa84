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
targets=(ombrel gstombrel ombrel_audacious ombrel_desktop_fixtures ombrel_pcm_compare ombrel_render_changed ombrel_gst_unit_tests
         ombrel_gst_seek_test ombrel_gst_run ombrel_aud_test_output)
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}" || exit 1

# Install layout: each component into its player's folder under the prefix,
# beside the library's; each plug-in needs libombrel.so.1, carries no engine
# of its own and no run path into the build tree, and loads from there.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
ok=1
for component in library gstreamer audacious; do
  DESTDIR=$stage cmake --install "$dir" --component "$component" --prefix /usr >/dev/null || ok=0
done
gst_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
aud_dir=$(pkg-config --variable=plugin_dir audacious)/Input
lib_dir=$(dirname "$(find "$stage/usr" -name libombrel.so.1 | head -1)")
for module in "$stage$gst_dir/libgstombrel.so" "$stage$aud_dir/ombrel.so"; do
  name=${module#"$stage"}
  [ -f "$module" ] || { echo "FAIL: $name not installed"; ok=0; continue; }
  readelf -d "$module" | grep -q 'NEEDED.*\[libombrel\.so\.1\]' || { echo "FAIL: $name does not link libombrel.so.1"; ok=0; }
  readelf -d "$module" | grep -qE 'R(UN)?PATH' && { echo "FAIL: $name keeps a run path"; ok=0; }
  nm -C --defined-only "$module" | grep -q 'ombrel::' && { echo "FAIL: $name carries the engine"; ok=0; }
done
inspect=$(LD_LIBRARY_PATH=$lib_dir GST_PLUGIN_SYSTEM_PATH= GST_PLUGIN_PATH=$stage$gst_dir \
          GST_REGISTRY=$stage/registry.bin timeout 60 gst-inspect-1.0 ombreldec 2>&1)
grep -q "MIT/X11" <<<"$inspect" || { echo "FAIL: the installed GStreamer plug-in does not load: $inspect"; ok=0; }
[ "$ok" = 1 ] && echo "install: libgstombrel.so in $gst_dir, ombrel.so in $aud_dir, both on libombrel.so.1"

ctest --test-dir "$dir" -L desktop --output-on-failure --no-tests=error --parallel 4 --timeout 300 || ok=0
[ "$ok" = 1 ]
