# SPDX-License-Identifier: MIT
"""Builds ombrel._ombrel, the cffi extension over libombrel's C API.

The declarations come from include/ombrel/ombrel.h itself, read through the
C preprocessor at build time, so that every function, type and constant the
header gains is in the extension without an edit here.

The engine is linked in: the extension holds the static libombrel.a, so the
wheel runs wherever pip puts it, with no libombrel1 beside it and no
library version to keep in step. OMBREL_BUILD_DIR names a CMake build
folder of this tree whose libombrel.a to take (the test command passes its
own, and the archive is brought up to date there); without it the library
is built here, in build/engine.
"""
import os
import pathlib
import re
import shlex
import subprocess
import sysconfig

from cffi import FFI

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
HEADER = ROOT / "include" / "ombrel" / "ombrel.h"


def compiler():
    return shlex.split(os.environ.get("CC") or sysconfig.get_config_var("CC") or "cc")


def preprocess(text, *flags):
    run = subprocess.run(compiler() + ["-E", "-undef", *flags, "-x", "c", "-"], input=text,
                         capture_output=True, text=True, check=True)
    return run.stdout


def cdef_from_header(text):
    """The header as cffi declarations: as a C compiler sees it (without
    the standard headers, whose types cffi knows), and each integer
    constant as `#define NAME ...`, its value taken from the header when
    the extension compiles."""
    text = "\n".join(line for line in text.splitlines() if not re.match(r"\s*#\s*include\b", line))
    declarations = preprocess(text, "-P")
    constants = []
    for name, value in sorted(re.findall(r"^#define (OMBREL_\w+) (.+)$", preprocess(text, "-dM"), re.M)):
        if name != "OMBREL_API" and '"' not in value and "." not in value:
            constants.append(f"#define {name} ...")
    return "\n".join(constants) + "\n" + declarations


def engine_archive():
    """libombrel.a, brought up to date in the given build folder or built
    here in a library-only configuration."""
    given = os.environ.get("OMBREL_BUILD_DIR")
    build = pathlib.Path(given).resolve() if given else HERE / "build" / "engine"
    if not given:
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DOMBREL_LIBRARY_ONLY=ON"], check=True, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
    subprocess.run(["cmake", "--build", str(build), "--target", "ombrel_static", "--parallel", jobs],
                   check=True, stdout=subprocess.DEVNULL)
    archive = build / "library" / "libombrel.a"
    if not archive.is_file():
        raise RuntimeError(f"{build}: the build made no library/libombrel.a")
    return str(archive)


archive = engine_archive()
ffibuilder = FFI()
ffibuilder.cdef(cdef_from_header(HEADER.read_text()))
ffibuilder.set_source(
    "ombrel._ombrel",
    "#include <ombrel/ombrel.h>",
    include_dirs=[str(ROOT / "include")],
    extra_objects=[archive],
    depends=[archive, str(HEADER)],
    libraries=["stdc++", "m"],
    # Only the module's entry point leaves the extension, without the
    # archive's debugging sections.
    extra_link_args=["-pthread", "-Wl,--exclude-libs,ALL", "-Wl,--strip-debug"],
)

if __name__ == "__main__":
    ffibuilder.compile(verbose=True)
