// Correction vector by conjugate gradients on the Hermitian positive-definite
//   M = (H − s)² + η²,  s = E0 + ω,   M·x = b,  b = η·χ:
//   r_0 = b, p_0 = r_0, x_0 = 0;
//   a_k = ⟨r_k|r_k⟩ / ⟨p_k|M p_k⟩,  x_{k+1} = x_k + a_k p_k,  r_{k+1} = r_k − a_k M p_k,
//   p_{k+1} = r_{k+1} + (⟨r_{k+1}|r_{k+1}⟩/⟨r_k|r_k⟩)·p_k,
// stopping when ‖r‖/‖b‖ < tol (relative) or at max_iter or a breakdown.
//
// A right-hand side that is exactly zero (η = 0 or χ = 0) has x = 0. One that is
// merely small (‖ηχ‖ < 4ε: a small η near a pole, or a small χ) is not: there
// x and A can be large. Its system is solved for y = x/(η·2^e) with the right-
// hand side χ·2^−e, 2^e the binary order of χ's largest part, which is of
// order one; since the tolerance is relative the stopping test is unchanged,
// and x = η·2^e·y.
#include "dynamics/correction_vector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "dynamics/krylov_common.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/interrupt.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail {

namespace {

// The binary exponent e of χ's largest real or imaginary part (2^e ≤ |part| < 2^(e+1));
// nothing when every part is zero.
template <class Real>
std::optional<int> largest_part_exponent(const std::vector<std::complex<Real>>& chi) {
  Real largest = 0;
  for (const std::complex<Real>& z : chi) largest = std::max({largest, std::abs(z.real()), std::abs(z.imag())});
  if (!(largest > Real(0))) return std::nullopt;
  return std::ilogb(largest);
}

// v ← 2^e·v in two exactly representable halves, so that neither factor
// leaves the exponent range when e reaches subnormal orders.
template <class View>
void scale_by_power_of_two(int e, View& v) {
  using C = kernels::scalar_of<View>;
  using Real = typename C::value_type;
  const int half = e / 2;
  kernels::scal(C(std::ldexp(Real(1), half), 0), v);
  kernels::scal(C(std::ldexp(Real(1), e - half), 0), v);
}

}  // namespace

template <class Real, class ExecSpace>
CorrectionVectorResultT<Real> correction_vector_spectral(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                         const std::vector<std::complex<Real>>& op_psi0, Real E0,
                                                         Real omega, Real eta, int max_iter, Real tol) {
  H.require_generator("correction_vector_spectral");
  using C = Kokkos::complex<Real>;
  using View = VectorViewT<Real>;
  constexpr Real eps_squared = std::numeric_limits<Real>::epsilon() * std::numeric_limits<Real>::epsilon();
  constexpr Real one_over_pi = Real(0.31830988618379067154);  // 1/π rounded to Real
  auto norm = [](const View& v) { return std::sqrt(kernels::dot(v, v).real()); };

  CorrectionVectorResultT<Real> result;
  const std::size_t dim = H.dimension();
  if (dim == 0) return result;
  if (op_psi0.size() != dim)
    throw std::invalid_argument("correction_vector_spectral: Op_psi0 size must match Hamiltonian dimension");
  // A(ω) ≥ 0 needs η ≥ 0: a negative η would solve for −x and return −A(ω).
  if (!(eta >= Real(0))) throw std::invalid_argument("correction_vector_spectral: eta must be zero or positive");
  if (std::isnan(tol)) throw std::invalid_argument("correction_vector_spectral: tol must be a number, not NaN");

  View chi("vantrel::cv::Op_psi0", dim);
  kernels::copy_vector_to_view(op_psi0.data(), op_psi0.data() + dim, chi);
  View b("vantrel::cv::b", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), b, chi);
  kernels::scal(C(eta, 0), b);  // b = η·χ
  Real nb = norm(b);

  std::optional<int> rescaled;  // e when the system is solved for y = x/(η·2^e)
  if (nb < dynamics::four_eps<Real>()) {
    const std::optional<int> e = largest_part_exponent(op_psi0);
    if (eta == Real(0) || !e) {  // an exactly zero right-hand side: x = 0
      result.correction_vector.assign(dim, std::complex<Real>(0));
      result.converged = true;
      return result;
    }
    rescaled = e;
    Kokkos::deep_copy(Kokkos::OpenMP(), b, chi);
    scale_by_power_of_two(-*e, b);  // b = χ·2^−e, largest part in [1, 2)
    nb = norm(b);
  }

  const Real s = E0 + omega;
  const Real eta2 = eta * eta;
  // ⟨p|M p⟩ is an energy squared: its breakdown floor is ε² on the problem's
  // scale, ε²·ρ(σ)² with σ = max(|E0 + ω|, η) (ρ = 1 for energies of order
  // one), so that H, E0, ω and η in any unit take the same steps.
  const Real unit = energy_unit(std::max(std::abs(s), eta));
  const Real breakdown_floor = eps_squared * unit * unit;
  View z("vantrel::cv::z", dim), Ap("vantrel::cv::Ap", dim), x("vantrel::cv::x", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), x, C(0, 0));
  View r("vantrel::cv::r", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), r, b);
  View p("vantrel::cv::p", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), p, r);
  Real rr = kernels::dot(r, r).real();

  std::int32_t it = 0;
  bool converged = false;
  if (max_iter > 0) {
    for (;;) {
      check_interrupt();                               // a pending Ctrl-C stops the run here
      H.apply(p, z);                                   // z = H p
      kernels::axpy(C(-s, 0), p, z);                   // z = (H − s) p
      H.apply(z, Ap);                                  // Ap = H z
      kernels::axpy(C(-s, 0), z, Ap);                  // Ap = (H − s)² p
      // Ap = ((H − s)² + η²) p, then ⟨p|M p⟩ (one pass, the bits of axpy and dot)
      const Real pAp = kernels::axpy_dot(C(eta2, 0), p, Ap, p).real();
      if (std::abs(pAp) < breakdown_floor) break;      // breakdown: x keeps its last update
      const Real a = rr / pAp;
      kernels::axpy(C(a, 0), p, x);                    // x += a p
      // r −= a M p, then ⟨r|r⟩ (one pass, the bits of axpy and dot)
      const Real rr_new = std::max(kernels::axpy_dot(C(-a, 0), Ap, r, r).real(), Real(0));
      if (std::sqrt(rr_new) / nb < tol) {              // ‖r‖/‖b‖ < tol
        ++it;
        converged = true;
        break;
      }
      kernels::scal(C(rr_new / rr, 0), p);             // p = r + (rr′/rr) p
      kernels::axpy(C(1, 0), r, p);
      if (++it == max_iter) break;
      rr = rr_new;
    }
  }

  if (rescaled) {  // x = η·2^e·y
    kernels::scal(C(eta, 0), x);
    scale_by_power_of_two(*rescaled, x);
  }
  result.spectral_function = kernels::dot(chi, x).real() * one_over_pi;  // Re⟨χ|x⟩/π
  result.correction_vector = kernels::view_to_vector(x);
  result.iterations = it;
  result.converged = converged;
  return result;
}

#define VANTREL_INSTANTIATE(R, E)                                                                          \
  template CorrectionVectorResultT<R> correction_vector_spectral<R, E>(                                    \
      const MatrixFreeHamiltonianT<R, E>&, const std::vector<std::complex<R>>&, R, R, R, int, R);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
