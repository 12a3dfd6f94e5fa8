// Vectors handed to Python as one-dimensional NumPy arrays without copying a
// single element: the vector is moved onto the heap, an unnamed capsule owns
// it, and the array wraps its buffer with the capsule as owner. The storage
// lives exactly as long as the last Python reference to the array.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <complex>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/memory_request.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// The array type every returned vector has: numpy.ndarray[dtype=T, shape=(*)].
template <class T>
using NumpyVector = nb::ndarray<nb::numpy, T, nb::ndim<1>>;

// An incoming read-only vector: 1-D, C-contiguous, on the CPU.
template <class T>
using ConstVectorArg = nb::ndarray<const T, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The elements of a vector argument, after checking its length against the
// Hamiltonian's dimension: "<name> vector size does not match Hamiltonian dimension".
// The caller's buffer may sit anywhere in memory (a view into a byte buffer
// can start 4 bytes off an 8-byte boundary), so its bytes are copied as bytes
// into the aligned vector; no element is loaded through the caller's pointer.
template <class T>
std::vector<T> copy_vector_of_dimension(const ConstVectorArg<T>& arg, std::size_t dimension, const char* name) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::size_t n = arg.shape(0);
  if (n != dimension)
    throw std::invalid_argument(std::string(name) + " vector size does not match Hamiltonian dimension");
  std::vector<T> elements;
  try {
    elements.resize(n);
  } catch (const std::bad_alloc&) {  // named by the solver's binding (define_solver.hpp)
    throw detail::MemoryRefused({"", std::string("a copy of ") + name, {{name, {n}, sizeof(T)}}});
  }
  if (n > 0) std::memcpy(elements.data(), static_cast<const void*>(arg.data()), n * sizeof(T));
  return elements;
}

// The type text nanobind shows for T in signatures, for signatures written
// out by hand (nb::sig) that must read like the generated ones.
template <class T>
std::string shown_type() {
  return nb::detail::make_caster<T>::Name.text;
}

// Tuples returned by the solver functions, typed so that signatures and stubs
// show their elements: (E0, ψ0); (alphas, betas, ‖φ0‖); (x, A(ω), iterations,
// converged). Each is an ordinary Python tuple.
template <class Real>
using GroundStateTuple = nb::typed<nb::tuple, double, NumpyVector<std::complex<Real>>>;
template <class Real>
using ContinuedFractionTuple = nb::typed<nb::tuple, NumpyVector<Real>, NumpyVector<Real>, double>;
template <class Real>
using CorrectionVectorTuple = nb::typed<nb::tuple, NumpyVector<std::complex<Real>>, double, int, bool>;

// Moves v into a new NumPy array that owns v's buffer; v is left empty.
template <class T>
NumpyVector<T> vector_to_numpy(std::vector<T>&& v) {
  auto heap = std::make_unique<std::vector<T>>(std::move(v));  // buffer moves, elements stay put
  T* const data = heap->data();
  const std::size_t n = heap->size();
  nb::capsule owner(heap.get(), [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
  heap.release();  // the capsule owns the vector from here on
  return NumpyVector<T>(data, {n}, owner);
}

// A new NumPy array of n elements that owns an uninitialised buffer, for
// results that the caller overwrites completely (no zero-fill pass first).
template <class T>
NumpyVector<T> new_numpy_vector(std::size_t n) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  constexpr auto release = [](void* p) noexcept { ::operator delete(p, std::align_val_t(64)); };
  std::unique_ptr<void, decltype(release)> buffer(::operator new(n * sizeof(T), std::align_val_t(64)), release);
  T* const data = static_cast<T*>(buffer.get());
  nb::capsule owner(data, release);
  buffer.release();  // the capsule owns the buffer from here on
  return NumpyVector<T>(data, {n}, owner);
}

}  // namespace vantrel::bindings
