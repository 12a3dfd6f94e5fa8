// The final check of a correction vector, taken once on the x that is returned.
//
// For M = (H − s)² + η² and M·x* = b, the residual r = b − M x of an estimate
// x gives its error e = x* − x = M⁻¹ r, and
//   ⟨x*|r⟩ = ⟨x*|M e⟩ = ⟨b|e⟩,
// so with b = η·χ the error of A = Re⟨χ|x⟩/π is, to first order in r,
//   (A* − A)/A* = Re⟨x*|r⟩/⟨x*|M x*⟩ ≈ Re⟨x|r⟩/⟨x|M x⟩.
// The same ratio |⟨x|r⟩|/⟨x|M x⟩ is the relative error of x along itself
// (x ≈ an eigenvector of M near the pole, where the error gathers). It is what
// the check bounds by tol: the recurrence's own residual drifts from the true
// one in single precision, near a pole (small η) by orders of magnitude, while
// the true residual ‖r‖ of any x rounded to single precision is ε·‖M‖·‖x‖,
// far above tol·‖b‖ there even where x and A are right.
//
// In double, from z = (H − s)·x (never forming M x, whose rounding would be
// ε·‖M‖·‖x‖ and swamp ⟨x|r⟩ near a pole):
//   ⟨x|M x⟩ = ‖z‖² + η²·‖x‖²,   ⟨x|r⟩ = ⟨x|b⟩ − ⟨x|M x⟩.
// In single precision x and χ are widened to double as they are read and
// ‖z‖² comes from one pass of H in double arithmetic
// (MatrixFreeHamiltonianT::shifted_norms_in_double), so no double vector is
// held; double precision forms z in a vector of its own. s and η are the
// values the recurrence ran with.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::detail {

// ⟨a|b⟩ = Σ_i conj(a_i)·b_i, summed in double (a product of two floats is
// exact in double): dot before its rounding to single precision.
template <class Real>
std::complex<double> dot_in_double(const VectorViewT<Real>& a, const VectorViewT<Real>& b) {
  const Kokkos::complex<double> d = kernels::dot_accumulated(a, b);
  return {d.real(), d.imag()};
}

// |⟨x|r⟩|/⟨x|M x⟩ for M·x = b_scale·χ, M = (H − s)² + η², on the H the
// recurrence ran on (single precision: its records and diagonal in double,
// not rounded to float); +∞ for x = 0.
template <class Real, class ExecSpace>
double relative_error_along_solution(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const VectorViewT<Real>& x,
                                     const VectorViewT<Real>& chi, double b_scale, double s, double eta) {
  const std::complex<double> x_chi = dot_in_double(x, chi);  // ⟨x|χ⟩
  double xx = 0, zz = 0;                                      // ⟨x|x⟩, ‖z‖², z = (H − s) x
  if constexpr (std::is_same_v<Real, float>) {
    const ShiftedNorms norms = H.shifted_norms_in_double(reinterpret_cast<const std::complex<float>*>(x.data()), s);
    xx = norms.xx;
    zz = norms.zz;
  } else {
    using C = Kokkos::complex<double>;
    VectorViewT<double> z("vantrel::cv::z_in_double", x.extent(0));
    H.apply(x, z);                          // z = H x
    kernels::axpy(C(-s, 0), x, z);          // z = (H − s) x
    xx = kernels::dot(x, x).real();
    zz = kernels::dot(z, z).real();
  }
  const double xMx = zz + eta * eta * xx;  // ⟨x|M x⟩
  if (!(xMx > 0)) return std::numeric_limits<double>::infinity();
  const std::complex<double> x_r = b_scale * x_chi - xMx;  // ⟨x|r⟩ = ⟨x|b⟩ − ⟨x|M x⟩
  return std::abs(x_r) / xMx;
}

}  // namespace vantrel::detail
