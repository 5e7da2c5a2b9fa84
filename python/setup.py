# SPDX-License-Identifier: MIT
# The version is the library's (its public header); the extension is built
# by ombrel_build.py (cffi).
import pathlib
import re

from setuptools import setup

root = pathlib.Path(__file__).resolve().parent.parent
header_path = root / "include" / "ombrel" / "ombrel.h"
if not header_path.is_file():
    raise SystemExit(f"{header_path} is missing: build the package from python/ in the Ombrel source tree")
header = header_path.read_text()
version = re.search(r'^#define OMBREL_VERSION_STRING "([^"]+)"', header, re.M).group(1)

setup(version=version, cffi_modules=["ombrel_build.py:ffibuilder"])
