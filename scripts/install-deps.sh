#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing Ombrel needs, with apt-get, when missing.
# Usage: scripts/install-deps.sh [--with-wine] [--with-desktop] [--with-web]
#        [--with-packaging] [--tool-only]
# --tool-only: what building the ombrel tool alone needs (no tests).
# --with-packaging: building and checking the Debian packages and the Python
# package (with the desktop's development files, which the packages need).
set -euo pipefail

want_wine=0
want_desktop=0
want_web=0
want_packaging=0
tool_only=0
for arg in "$@"; do
  case $arg in
    --tool-only) tool_only=1 ;;
    --with-wine) want_wine=1 ;;
    --with-desktop) want_desktop=1 ;;
    --with-web) want_web=1 ;;
    --with-packaging) want_packaging=1; want_desktop=1 ;;
  esac
done

# The tool: sound files, the sound device (the plug-ins route "default" to
# the desktop's sound server), argument parsing, JSON, the terminal.
packages=(cmake ninja-build pkg-config g++
          libsndfile1-dev libasound2-dev libasound2-plugins
          libcli11-dev nlohmann-json3-dev libncurses-dev)
if [ "$tool_only" = 0 ]; then
  packages+=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libmikmod-dev)
fi
# The Windows builds (the plug-in; the tool and library for x86 and x86-64,
# with the posix thread model's compilers) and Wine for both to run them.
if [ "$want_wine" = 1 ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
             g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine32:i386 wine64 unzip)
fi
# The web player: emscripten (with Debian's clang, lld, binaryen and node
# modules), Chromium for its tests, npm for puppeteer-core and the package,
# TypeScript for the package's types. Recommends are left out (see below):
# none of these needs them.
if [ "$want_web" = 1 ]; then
  packages+=(emscripten chromium python3 node-typescript)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

if [ "$want_desktop" = 1 ]; then
  # The GStreamer and Audacious plug-ins and their headless tests. None of
  # these brings a player of DTM modules (audacious-plugins and
  # gstreamer1.0-plugins-bad/ugly would): the tests take the audacious
  # binary with apt-get download, unpacked, never installed.
  packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
             gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps audacious-dev dbus)
fi

# The Debian packages (dpkg-buildpackage with debhelper, lintian, the
# desktop's file type database and GLib's query of it) and the Python
# package (cffi, numpy, pytest, a venv, setuptools and wheel, the headers
# its extension compiles against), all from Debian.
if [ "$want_packaging" = 1 ]; then
  packages+=(dpkg-dev debhelper lintian shared-mime-info xdg-utils libglib2.0-bin
             python3-dev python3-cffi python3-numpy python3-pytest python3-venv python3-setuptools python3-wheel
             python3-pip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "run this script as root (or install them yourself)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
apt-get update -q
# Simulated first: nothing that brings a player of DTM modules of its own
# comes in with them.
players='^(libopenmpt|libxmp|xmp$|audacious-plugins|gstreamer1\.0-plugins-(bad|ugly))'
brought=$(apt-get install -s -q --no-install-recommends "${missing[@]}" | awk '/^Inst / {print $2}' |
          sed 's/:.*//' | grep -E "$players" || true)
if [ -n "$brought" ]; then
  echo "refusing to install: these would bring a player of DTM modules: $brought" >&2
  exit 1
fi
apt-get install -y -q --no-install-recommends "${missing[@]}"
