# SPDX-License-Identifier: MIT
# The version is the library's (its public header); the extension is built
# by ombrel_build.py (cffi).
import pathlib
import re

from setuptools import setup

root = pathlib.Path(__file__).resolve().parent.parent
header = (root / "include" / "ombrel" / "ombrel.h").read_text()
version = re.search(r'^#define OMBREL_VERSION_STRING "([^"]+)"', header, re.M).group(1)

setup(version=version, cffi_modules=["ombrel_build.py:ffibuilder"])
