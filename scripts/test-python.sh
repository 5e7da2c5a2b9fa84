#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Python package's wheel from python/ as a user of Debian's
# Python does (/usr/bin/python3 -m pip wheel --no-build-isolation
# --no-index, on Debian's cffi and setuptools), its extension linking
# BUILD_DIR's libombrel.a; installs the wheel into a scratch folder and runs
# the binding's tests with Debian's pytest against BUILD_DIR's tool (they
# also install the wheel into a venv).
#
# Usage: scripts/test-python.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work=$build/python-test
rm -rf "$work"
mkdir -p "$work"
# Debian's interpreter, whatever python3 comes first on the path.
python=/usr/bin/python3
export PIP_ROOT_USER_ACTION=ignore PIP_DISABLE_PIP_VERSION_CHECK=1

OMBREL_BUILD_DIR=$build "$python" -m pip wheel --no-build-isolation --no-index --no-deps --quiet \
  -w "$work/dist" ./python
wheel=$(ls "$work"/dist/ombrel-*.whl)
echo "built $(basename "$wheel")"
"$python" -m pip install --no-index --no-deps --quiet --target "$work/site" "$wheel"

cd "$work"
PYTHONPATH=$work/site OMBREL_TOOL=$build/ombrel OMBREL_WHEEL=$wheel \
  "$python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests"
