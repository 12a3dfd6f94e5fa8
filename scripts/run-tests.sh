#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test: the C++ unit tests
# (GoogleTest through CTest) and the Python tests (pytest) against the
# installed extension module. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

if [ ! -f /usr/include/gtest/gtest.h ]; then
  apt-get update -qq
  apt-get install -y -qq libgtest-dev >/dev/null
fi
python3 -m pip install -q --upgrade cmake ninja
python3 -m pip install -q ".[test]"

cmake -S . -B build/cpp-tests -G Ninja -DVANTREL_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build/cpp-tests -j"$jobs"
(cd build/cpp-tests && ctest --output-on-failure -j"$jobs")

# Run from outside the source tree so the installed module is the one imported.
(cd tests/python && python3 -m pytest -q -p no:cacheprovider .)

# The dynamics example checks the continued fraction against the correction vector.
python3 examples/spectral_function.py build/spectral_function.png
