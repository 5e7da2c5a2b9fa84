#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ as a packager does
# (dpkg-buildpackage -b -uc -us, in a copy of the source tree, with every
# symbol of the library checked against the symbols file), checks them with
# lintian and looks at what they hold; then unpacks them into a scratch root
# (dpkg -x, never onto the system) and there runs the package's own test
# (debian/tests/build-example: the README's C example through pkg-config
# and CMake) and asks the desktop's file type database about DTM files.
#
# Usage: scripts/test-debian.sh [WORK_DIR]   (default build-deb)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)
jobs=${OMBREL_JOBS:-$(nproc)}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

. scripts/checks.sh
finish() {
  tally debian
  exit
}

# --- the build --------------------------------------------------------------
# A copy of the tree as it stands (tracked and new files, none that git
# ignores), so that the build leaves the working tree as it was.
rm -rf "$work"/*
src=$work/src
mkdir -p "$src"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$src" -xf -
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}
project=$(sed -n 's/^#define OMBREL_VERSION_STRING "\(.*\)"$/\1/p' include/ombrel/ombrel.h)
[ "$upstream" = "$project" ]
result $? "debian/changelog's version $version is the project's $project" \
  "add an entry for the release (dch -v $project-1)"

# Every symbol version node of the library has its line in the symbols
# file (a new node needs one, with the release that brings it).
for node in $(sed -n 's/^\(OMBREL_[0-9.]*\) {.*/\1/p' library/ombrel.map); do
  grep -q "^ (symver)$node " debian/libombrel1.symbols
  result $? "debian/libombrel1.symbols has a line for the node $node" \
    "add \" (symver)$node ${node#OMBREL_}.0\" (the node's release)"
done

# The unit tests run in the test command's own builds: here the package
# build leaves them out (nocheck), as a packager may.
if (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DPKG_GENSYMBOLS_CHECK_LEVEL=4 \
      dpkg-buildpackage -b -uc -us >"$work/build.log" 2>&1); then
  result 0 "dpkg-buildpackage -b -uc -us"
else
  result 1 "dpkg-buildpackage -b -uc -us" "$(grep -v '^\[[0-9]*/[0-9]*\] ' "$work/build.log" | tail -n 40)"
  finish
fi
changes=$(ls "$work"/ombrel_*.changes | head -n 1)

# --- lintian ----------------------------------------------------------------
# An initial upload closes no bug of Debian's: that tag alone is expected.
if lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$changes" >"$work/lintian.log" 2>&1; then
  result 0 "lintian: no error, no warning" 
else
  result 1 "lintian: no error, no warning" "$(cat "$work/lintian.log")"
fi
cat "$work/lintian.log"

# --- what the packages hold -------------------------------------------------
unpacked=$work/unpacked
deb() { ls "$work/$1"_*.deb 2>/dev/null | head -n 1; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# Whether package $1 holds a file whose listing line matches $2 (the whole
# listing read first: grep -q would end dpkg-deb's pipe early).
holds() { local listing; listing=$(dpkg-deb -c "$(deb "$1")") && grep -q -- "$2" <<<"$listing"; }
for name in libombrel1 libombrel-dev ombrel gstreamer1.0-ombrel audacious-plugin-ombrel; do
  [ -n "$(deb "$name")" ]; result $? "package $name"
done
for name in libombrel1 ombrel gstreamer1.0-ombrel audacious-plugin-ombrel; do
  [ -n "$(ls "$work/$name"-dbgsym_*.*deb 2>/dev/null)" ]; result $? "debug symbols package $name-dbgsym"
done

holds libombrel1 " ./usr/lib/$multiarch/libombrel.so.1 -> "
result $? "libombrel1 holds libombrel.so.1 in the multiarch folder"
[ "$(field libombrel1 Multi-Arch)" = same ] && [ "$(field libombrel-dev Multi-Arch)" = same ]
result $? "the library packages are Multi-Arch: same"
ctrl=$work/libombrel1.control
dpkg-deb -e "$(deb libombrel1)" "$ctrl"
grep -q 'activate-noawait ldconfig' "$ctrl/triggers"
result $? "libombrel1 has the ldconfig trigger"
# The symbols file names exactly what the library exports, each symbol
# with its version node (as the package build's check already demands).
rm -rf "$unpacked" && dpkg-deb -x "$(deb libombrel1)" "$unpacked"
exported=$(objdump -T "$unpacked/usr/lib/$multiarch/libombrel.so.1" |
           awk '$2 == "g" && $4 != "*UND*" {print $(NF) "@" $(NF-1)}' | sort)
listed=$(awk '/^ / {print $1}' "$ctrl/symbols" | sort)
[ -n "$exported" ] && [ "$exported" = "$listed" ]
result $? "libombrel1's symbols file lists every exported symbol with its version node" \
  "$(diff <(echo "$listed") <(echo "$exported"))"
holds ombrel " ./usr/lib/$multiarch/ombrel/ombrel-media.so$"
result $? "the ombrel package holds the tool's media module in its library folder"
case $(field ombrel Depends) in *libsndfile1*libasound2*|*libasound2*libsndfile1*) true ;; *) false ;; esac
result $? "ombrel depends on what its media module links (libsndfile1, libasound2)" "$(field ombrel Depends)"
holds ombrel ' ./usr/share/man/man1/ombrel.1.gz$'
result $? "the manual page is compressed"
holds ombrel ' ./usr/share/mime/packages/ombrel.xml$'
result $? "the ombrel package holds the MIME type of DTM files"
[[ $(field gstreamer1.0-ombrel GStreamer-Decoders) == *audio/x-dtm* ]]
result $? "gstreamer1.0-ombrel names its decoder's caps for GStreamer's installer" \
  "$(field gstreamer1.0-ombrel GStreamer-Decoders)"

# Every package of programs and plug-ins has its dependencies worked out
# from what its files link: the C library always, libombrel1 wherever
# libombrel.so.1 is linked.
for name in libombrel1 ombrel gstreamer1.0-ombrel audacious-plugin-ombrel; do
  rm -rf "$unpacked" && dpkg-deb -x "$(deb "$name")" "$unpacked"
  depends=$(field "$name" Depends)
  ok=0
  case $depends in *"libc6 (>="*) ;; *) ok=1 ;; esac
  stripped=0
  while IFS= read -r elf; do
    if grep -q 'NEEDED.*\[libombrel\.so\.1\]' <<<"$(readelf -d "$elf")"; then
      case $depends in *"libombrel1 (>= "*) ;; *) ok=1 ;; esac
    fi
    [[ $(readelf -S "$elf") == *.debug_info* ]] && stripped=1
  done < <(find "$unpacked" -type f \( -name '*.so*' -o -path '*/bin/*' \))
  [ "$ok" = 0 ]; result $? "$name: dependencies from its binaries" "$depends"
  [ "$stripped" = 0 ]; result $? "$name: binaries stripped"
  cmp -s "$unpacked/usr/share/doc/$name/copyright" debian/copyright
  result $? "$name: carries the copyright file"
done

# What the packages ask of libombrel1 (the symbols' versions) is met by the
# libombrel1 built with them.
for name in ombrel gstreamer1.0-ombrel audacious-plugin-ombrel; do
  wanted=$(field "$name" Depends | grep -o 'libombrel1 (>= [^)]*)' | sed 's/.*>= //; s/)//')
  [ -z "$wanted" ] || dpkg --compare-versions "$version" ge "$wanted"
  result $? "$name: its libombrel1 dependency is met by $version" "$wanted"
done

# --- installed into a scratch root ------------------------------------------
sysroot=$work/root
mkdir -p "$sysroot"
for name in libombrel1 libombrel-dev ombrel gstreamer1.0-ombrel audacious-plugin-ombrel; do
  dpkg-deb -x "$(deb "$name")" "$sysroot"
done
if OMBREL_TEST_ROOT=$sysroot AUTOPKGTEST_TMP=$(mktemp -d "$work/example.XXXX") \
     sh debian/tests/build-example >"$work/example.log" 2>&1; then
  result 0 "debian/tests/build-example on the unpacked packages"
else
  result 1 "debian/tests/build-example on the unpacked packages" "$(tail -n 30 "$work/example.log")"
fi

# What the desktop reads of the MIME type (the database rebuilt as
# shared-mime-info's trigger does on installation), through GLib as a GNOME
# desktop asks: by content and by name.
update-mime-database "$sysroot/usr/share/mime" >/dev/null 2>&1
mkdir -p "$work/files" "$work/data-home"
cp examples/demo.dtm "$work/files/song.dtm"
cp examples/demo.dtm "$work/files/no-extension"
cp examples/demo-packed.dtm "$work/files/packed.dtm"
for file in song.dtm no-extension packed.dtm; do
  type=$(XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME=$work/data-home XDG_DATA_DIRS=$sysroot/usr/share:/usr/share \
         xdg-mime query filetype "$work/files/$file")
  [ "$type" = audio/x-dtm ]; result $? "xdg-mime query filetype $file: audio/x-dtm" "$type"
done

finish
