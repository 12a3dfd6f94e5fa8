#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test: the C++ unit tests
# (GoogleTest through CTest), the Python tests (pytest) against the installed
# extension module, and every example script. Exits non-zero when anything
# fails. Inside an active virtual environment it installs there; otherwise it
# creates (once) and uses .venv in the checkout, because a system Python such
# as Debian's refuses pip installs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

if [ ! -f /usr/include/gtest/gtest.h ]; then
  apt-get update -qq
  apt-get install -y -qq libgtest-dev >/dev/null
fi

if ! python3 -c 'import sys; sys.exit(sys.prefix == sys.base_prefix)'; then
  if [ ! -x .venv/bin/python3 ]; then
    if ! python3 -c 'import ensurepip' 2>/dev/null; then  # Debian ships venv's pip separately
      apt-get update -qq
      apt-get install -y -qq python3-venv >/dev/null
    fi
    rm -rf .venv
    python3 -m venv .venv
  fi
  . .venv/bin/activate
fi

python3 -m pip install -q --upgrade cmake ninja
python3 -m pip install -q ".[test]"

# Idle OpenMP threads sleep instead of spinning, which matters on a busy machine.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

cmake -S . -B build/cpp-tests -G Ninja -DVANTREL_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build/cpp-tests -j"$jobs"
(cd build/cpp-tests && ctest --output-on-failure -j"$jobs")

# Run from outside the source tree so the installed module is the one imported.
(cd tests/python && python3 -m pytest -q -p no:cacheprovider .)

# Each example checks its own result against a known value.
for example in examples/*.py; do
  echo "== $example"
  python3 "$example"
done
