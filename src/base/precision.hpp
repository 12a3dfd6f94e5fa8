// Scalar and vector types shared by every numerical routine, written once as
// templates over the real type and exposed per precision namespace.
#pragma once

#include <Kokkos_Core.hpp>

#include <complex>
#include <cstdint>

namespace vantrel {

using Index = unsigned long;  // loop index of every parallel construct
static_assert(sizeof(Index) == 8);

template <class Real>
using KComplexT = Kokkos::complex<Real>;

template <class Real>
using VectorViewT = Kokkos::View<Kokkos::complex<Real>*, Kokkos::HostSpace>;

// Unmanaged host view over caller-owned amplitudes.
template <class Real>
using UnmanagedVectorT =
    Kokkos::View<Kokkos::complex<Real>*, Kokkos::HostSpace, Kokkos::MemoryTraits<Kokkos::Unmanaged>>;

// A view over n caller-owned std::complex amplitudes (same layout as
// Kokkos::complex); only read through when the caller's data is const.
template <class Real>
UnmanagedVectorT<Real> host_view(const std::complex<Real>* data, std::size_t n) {
  return UnmanagedVectorT<Real>(reinterpret_cast<Kokkos::complex<Real>*>(const_cast<std::complex<Real>*>(data)), n);
}

// Expands M(Real, ExecSpace) for both precisions and both back-ends; used to
// instantiate the Hamiltonian and the solvers.
#define VANTREL_FOR_EACH_PRECISION_AND_SPACE(M) \
  M(float, Kokkos::Serial) M(float, Kokkos::OpenMP) M(double, Kokkos::Serial) M(double, Kokkos::OpenMP)

namespace fp32 {
using Real = float;
using KComplex = Kokkos::complex<float>;
template <class ExecSpace>
using VectorView = VectorViewT<float>;
}  // namespace fp32

namespace fp64 {
using Real = double;
using KComplex = Kokkos::complex<double>;
template <class ExecSpace>
using VectorView = VectorViewT<double>;
}  // namespace fp64

}  // namespace vantrel
