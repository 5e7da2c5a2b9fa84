# SPDX-License-Identifier: MIT
# The version is the project's (the top CMakeLists.txt); the extension is
# built by ombrel_build.py (cffi).
import pathlib
import re

from setuptools import setup

root = pathlib.Path(__file__).resolve().parent.parent
version = re.search(r"project\(ombrel VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text()).group(1)

setup(version=version, cffi_modules=["ombrel_build.py:ffibuilder"])
