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
// A single-precision x and χ are widened to double exactly and H is applied in
// double arithmetic (MatrixFreeHamiltonianT::apply_in_double);
// s and η are the values the recurrence ran with.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::detail {

// v as a double-precision view: v itself in double precision, else a widened copy.
template <class Real>
VectorViewT<double> widened_to_double(const VectorViewT<Real>& v, const char* label) {
  if constexpr (std::is_same_v<Real, double>) {
    return v;
  } else {
    VectorViewT<double> out(label, v.extent(0));
    const Kokkos::complex<Real>* from = v.data();
    Kokkos::complex<double>* to = out.data();
    Kokkos::parallel_for("vantrel::widen", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(0, v.extent(0)),
                         [=](Index i) { to[i] = Kokkos::complex<double>(from[i].real(), from[i].imag()); });
    return out;
  }
}

// |⟨x|r⟩|/⟨x|M x⟩ for M·x = b_scale·χ, M = (H − s)² + η²; +∞ for x = 0.
// apply_in_double(x, y) computes y = H·x for double vectors.
template <class Real, class ApplyInDouble>
double relative_error_along_solution(const ApplyInDouble& apply_in_double, const VectorViewT<Real>& x,
                                     const VectorViewT<Real>& chi, double b_scale, double s, double eta) {
  using C = Kokkos::complex<double>;
  const VectorViewT<double> xd = widened_to_double(x, "vantrel::cv::x_in_double");
  const std::complex<double> x_chi = [&] {  // ⟨x|χ⟩
    const VectorViewT<double> chid = widened_to_double(chi, "vantrel::cv::Op_psi0_in_double");
    const C d = kernels::dot(xd, chid);
    return std::complex<double>(d.real(), d.imag());
  }();
  VectorViewT<double> z("vantrel::cv::z_in_double", x.extent(0));
  apply_in_double(xd, z);                                    // z = H x
  kernels::axpy(C(-s, 0), xd, z);                            // z = (H − s) x
  const double xMx = kernels::dot(z, z).real() + eta * eta * kernels::dot(xd, xd).real();  // ⟨x|M x⟩
  if (!(xMx > 0)) return std::numeric_limits<double>::infinity();
  const std::complex<double> x_r = b_scale * x_chi - xMx;    // ⟨x|r⟩ = ⟨x|b⟩ − ⟨x|M x⟩
  return std::abs(x_r) / xMx;
}

}  // namespace vantrel::detail
