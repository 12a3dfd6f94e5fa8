#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test: the C++ unit tests
# (GoogleTest through CTest), the Python tests (pytest) against the installed
# extension module, and every example script; the C++ tests and the table of
# degenerate solver arguments also under the standard library's bounds
# assertions. The C++ tests run once per
# instruction-set form of the vector kernels this processor runs (VANTREL_ISA),
# the Python tests under the widest form and their kernel-reaching files again
# under each narrower one. Exits non-zero when anything fails. Inside an active virtual environment it installs there; otherwise it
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

# The instruction-set forms this processor runs, narrowest first, as the
# installed module judges them: it refuses a form the processor lacks with a
# ValueError that says so (exit 3 here); anything else is a failure.
isa_forms=()
for form in plain avx2 avx512; do
  rc=0
  (cd tests/python && VANTREL_ISA="$form" python3 -c '
import sys
import numpy as np
import _vantrel_cpp as vt
basis = vt.SpinHalfBasis(4, vt.Sector())
H = vt.MatrixFreeHamiltonianSerial_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(4, 1.0, 1.0, True))
try:
    H.apply(np.ones(basis.size(), complex))
except ValueError as e:
    if "this processor does not run" not in str(e):
        raise
    sys.exit(3)
') || rc=$?
  case "$rc" in
    0) isa_forms+=("$form") ;;
    3) echo "== this processor does not run the $form form; its tests are skipped" ;;
    *) exit "$rc" ;;
  esac
done

cmake -S . -B build/cpp-tests -G Ninja -DVANTREL_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build/cpp-tests -j"$jobs"
for form in "${isa_forms[@]}"; do
  echo "== C++ tests, VANTREL_ISA=$form"
  (cd build/cpp-tests && VANTREL_ISA="$form" ctest --output-on-failure -j"$jobs")
done

# Once more with the standard library's bounds assertions (_GLIBCXX_ASSERTIONS):
# an index past a container's end then stops at that access with its line
# instead of writing or reading past it. One build serves the C++ tests and a
# module, against which the table of degenerate solver arguments runs
# (--capture=sys lets an assertion's message through). About 3 minutes on 3 cores.
python3 -m pip install -q "nanobind>=3.1,<4"
cmake -S . -B build/cpp-tests-assert -G Ninja -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_PYTHON=ON \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS -DPython_EXECUTABLE="$(command -v python3)"
cmake --build build/cpp-tests-assert -j"$jobs"
echo "== C++ tests with bounds assertions"
(cd build/cpp-tests-assert && ctest --output-on-failure -j"$jobs")
echo "== Degenerate solver arguments, module with bounds assertions"
(cd tests/python && PYTHONPATH="$PWD/../../build/cpp-tests-assert" python3 -c '
import sys, _vantrel_cpp
sys.exit(0 if "cpp-tests-assert" in _vantrel_cpp.__file__ else "the module with assertions is not the one imported")
' && PYTHONPATH="$PWD/../../build/cpp-tests-assert" python3 -m pytest -q -p no:cacheprovider --capture=sys \
      test_degenerate_arguments.py)

# Run from outside the source tree so the installed module is the one imported.
# Unset VANTREL_ISA: the widest form.
(cd tests/python && env -u VANTREL_ISA python3 -m pytest -q -p no:cacheprovider .)
# The files whose tests reach the vector kernels (products, solvers, dynamics),
# under each narrower form.
kernel_tests=(test_hamiltonian.py test_lanczos.py test_davidson.py test_ftlm.py test_ftlm_dynamics.py
              test_time_evolve.py test_continued_fraction.py test_correction_vector.py test_dynamics_results.py)
for form in "${isa_forms[@]:0:${#isa_forms[@]}-1}"; do
  echo "== Python kernel tests, VANTREL_ISA=$form"
  (cd tests/python && VANTREL_ISA="$form" python3 -m pytest -q -p no:cacheprovider "${kernel_tests[@]}")
done

# Each example checks its own result against a known value.
for example in examples/*.py; do
  echo "== $example"
  python3 "$example"
done
