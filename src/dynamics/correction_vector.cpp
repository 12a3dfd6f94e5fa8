// Correction vector by conjugate gradients on the Hermitian positive-definite
//   M = (H − s)² + η²,  s = E0 + ω,   M·x = b,  b = η·χ:
//   r_0 = b, p_0 = r_0, x_0 = 0;
//   a_k = ⟨r_k|r_k⟩ / ⟨p_k|M p_k⟩,  x_{k+1} = x_k + a_k p_k,  r_{k+1} = r_k − a_k M p_k,
//   p_{k+1} = r_{k+1} + (⟨r_{k+1}|r_{k+1}⟩/⟨r_k|r_k⟩)·p_k,
// stopping when ‖r‖/‖b‖ < tol (relative) or at max_iter or a breakdown:
//   ⟨p|M p⟩ ≤ ε²·σ²·⟨p|p⟩,  σ = max(τ, |s|, η),
// M's Rayleigh quotient on p (an energy squared, at least η² in exact
// arithmetic) at the rounding of the problem's scale (τ the scale of H,
// solvers/recurrence_scale.hpp; on H_u = 2^−k·H its own, as on H itself), or
// p = 0. The test follows p's size and is proportional to the energies, so
// H, E0, ω, η and χ in any unit take the same steps.
//
// A right-hand side that is exactly zero (η = 0 or χ = 0) has x = 0. One that is
// merely small (‖ηχ‖ < 4ε: a small η near a pole, or a small χ) is not: there
// x and A can be large. Its system is solved for y = x/(η·c) with the right-
// hand side χ/c, c the power of two of χ's largest part (linalg/scaled_norm.hpp),
// which is of order one; since the tolerance is relative the stopping test is
// unchanged, and x = η·c·y.
//
// The recurrence's ‖r‖ is its own, updated residual. A run that stops on it is
// reported converged only when the x it returns passes the check of
// correction_vector_check.hpp, taken once in double: |⟨x|r⟩|/⟨x|M x⟩ < tol with
// the true residual r, i.e. A(ω) and x along itself hold to tol. In single
// precision near a pole the updated residual can meet tol while A is off by
// far more.
//
// Single precision solves in the frame H − c·1 (hamiltonian/offset_frame.hpp),
// c the centre of H's diagonal range: H − s = (H − c) − (s − c), so
//   M = ((H − c) − s_c)² + η²,  s_c = E0 + ω − c,
// with s_c formed in double from the caller's E0 and ω before its one rounding.
// Each product then rounds by ε·‖(H − c)p‖ where on H it rounded by ε·‖H p‖,
// which a diagonal offset (a field on a fixed-magnetisation sector) inflates
// by the offset while the spectral function does not move.
#include "dynamics/correction_vector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <type_traits>

#include "dynamics/correction_vector_check.hpp"
#include "dynamics/krylov_common.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "base/tolerances.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/scaled_norm.hpp"
#include "linalg/vector_kernels.hpp"
#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail {

namespace {

// The refusals of the solve's arguments, in this order, each named by `call`.
template <class Real>
void refuse_arguments(const std::string& call, std::size_t op_psi0_size, std::size_t dim, Real eta, Real tol) {
  if (op_psi0_size != dim) throw std::invalid_argument(call + ": Op_psi0 size must match Hamiltonian dimension");
  // A(ω) ≥ 0 needs η ≥ 0: a negative η would solve for −x and return −A(ω).
  if (!(eta >= Real(0))) throw std::invalid_argument(call + ": eta must be zero or positive");
  if (std::isnan(tol)) throw std::invalid_argument(call + ": tol must be a number, not NaN");
  // an infinite tol would accept the first iterate
  if (std::isinf(tol)) throw std::invalid_argument(call + ": tol must be finite");
}

// b = χ/c with c the power of two that puts χ's largest part in [1, 2) (a
// right-hand side too small for the recurrence's norms), written in place.
template <class Real>
Real scaled_right_hand_side(const std::vector<std::complex<Real>>& op_psi0, Real largest, VectorViewT<Real>& b) {
  const Real c = power_of_two_scale(largest);
  Kokkos::complex<Real>* bp = b.data();
  for (std::size_t k = 0; k < op_psi0.size(); ++k)
    bp[k] = Kokkos::complex<Real>(op_psi0[k].real() / c, op_psi0[k].imag() / c);  // exact: c is a power of two
  return c;
}

// The solve itself, on a Hamiltonian and energies in one unit, s = E0 + ω
// on that Hamiltonian. It holds seven vectors while it iterates (claimed by the
// caller before the first): χ, b, z, Ap, x, r, p.
template <class Real, class ExecSpace>
CorrectionVectorResultT<Real> solve_correction_vector(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                      const std::vector<std::complex<Real>>& op_psi0, Real s,
                                                      Real eta, int max_iter, Real tol) {
  using C = Kokkos::complex<Real>;
  using View = VectorViewT<Real>;
  constexpr Real eps_squared = std::numeric_limits<Real>::epsilon() * std::numeric_limits<Real>::epsilon();
  constexpr Real one_over_pi = Real(0.31830988618379067154);  // 1/π rounded to Real
  auto norm = [](const View& v) { return std::sqrt(kernels::dot(v, v).real()); };

  CorrectionVectorResultT<Real> result;
  const std::size_t dim = H.dimension();

  View chi("vantrel::cv::Op_psi0", dim);
  kernels::copy_vector_to_view(op_psi0.data(), op_psi0.data() + dim, chi);
  View b("vantrel::cv::b", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), b, chi);
  kernels::scal(C(eta, 0), b);  // b = η·χ
  Real nb = norm(b);

  std::optional<Real> rescaled;  // c when the system is solved for y = x/(η·c)
  if (nb < four_eps<Real>()) {
    const Real largest = largest_part<Real>(dim, [&op_psi0](std::size_t k) { return op_psi0[k]; });
    if (eta == Real(0) || largest == Real(0)) {  // an exactly zero right-hand side: x = 0
      result.correction_vector.assign(dim, std::complex<Real>(0));
      result.converged = true;
      return result;
    }
    rescaled = scaled_right_hand_side(op_psi0, largest, b);  // b = χ/c
    nb = norm(b);
  }

  const Real eta2 = eta * eta;
  // M's Rayleigh quotient ⟨p|M p⟩/⟨p|p⟩ is an energy squared: its breakdown
  // floor is ε²·σ² with σ = max(τ, |E0 + ω|, η)
  const Real sigma = std::max({tolerance_scale_of<Real>(H), std::abs(s), eta});
  const Real breakdown_floor = eps_squared * sigma * sigma;
  View z("vantrel::cv::z", dim), Ap("vantrel::cv::Ap", dim), x("vantrel::cv::x", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), x, C(0, 0));
  View r("vantrel::cv::r", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), r, b);
  View p("vantrel::cv::p", dim);
  Kokkos::deep_copy(Kokkos::OpenMP(), p, r);
  Real rr = kernels::dot(r, r).real();
  Real pp = rr;  // ⟨p|p⟩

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
      if (!(std::abs(pAp) > breakdown_floor * pp)) break;  // breakdown: x keeps its last update
      const Real a = rr / pAp;
      kernels::axpy(C(a, 0), p, x);                    // x += a p
      // r −= a M p, then ⟨r|r⟩ (one pass, the bits of axpy and dot)
      const Real rr_new = std::max(kernels::axpy_dot(C(-a, 0), Ap, r, r).real(), Real(0));
      if (std::sqrt(rr_new) / nb < tol) {              // ‖r‖/‖b‖ < tol
        ++it;
        converged = true;
        break;
      }
      kernels::scal(C(rr_new / rr, 0), p);             // p = r + (rr′/rr) p, then ⟨p|p⟩
      pp = kernels::axpy_dot(C(1, 0), r, p, p).real();
      if (++it == max_iter) break;
      rr = rr_new;
    }
  }

  // the working vectors are released before the check and the returned copy of x
  z = View();
  Ap = View();
  r = View();
  p = View();
  if (converged) {  // the check of the returned x, in double
    const double b_scale = rescaled ? 1.0 / double(*rescaled) : double(eta);  // b = b_scale·χ
    converged = relative_error_along_solution(H, x, chi, b_scale, double(s), double(eta)) < double(tol);
  }

  if (rescaled) {  // x = η·c·y
    kernels::scal(C(eta, 0), x);
    kernels::scal(C(*rescaled, 0), x);
  }
  result.spectral_function = kernels::dot(chi, x).real() * one_over_pi;  // Re⟨χ|x⟩/π
  result.correction_vector = kernels::view_to_vector(x);
  result.iterations = it;
  result.converged = converged;
  return result;
}

}  // namespace

// Solved on H_u = 2^−k·H with E0, ω, η in that unit (hamiltonian/energy_scale.hpp):
// M_u = 2^−2k·M and b_u = 2^−k·b, so x = 2^−k·x_u and A(ω) = 2^−k·A_u. In
// single precision H_u is taken in its frame H_u − c_u with
// s_c = 2^−k·E0 + 2^−k·ω − c_u in double (c_u = 0 in double precision, whose
// s = E0 + ω is then the sum it always was).
template <class Real, class ExecSpace>
CorrectionVectorResultT<Real> correction_vector_spectral(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                         const std::vector<std::complex<Real>>& op_psi0, double E0,
                                                         double omega, Real eta, int max_iter, Real tol,
                                                         const char* call) {
  H.require_generator(call);
  const std::size_t dim = H.dimension();
  if (dim == 0) return {};
  refuse_arguments(call, op_psi0.size(), dim, eta, tol);
  std::vector<MemoryItem> items = {{"vectors chi, b, z, Ap, x, r and p", {7, dim}, sizeof(std::complex<Real>)}};
  if (offset_shift(H) != 0) items.push_back({"diagonal of the shifted H", {1, dim}, sizeof(std::complex<Real>)});
  claim_memory({call, "the conjugate gradients in a space of " + std::to_string(dim) + " states",
                std::move(items)});

  const int k = H.energy_exponent();
  const OffsetFrame<Real, ExecSpace> frame = offset_frame(k == 0 ? H : H.in_energy_unit());
  // s_c = E0_u + ω_u − c_u, in double; in double precision with c_u = 0 the sum E0_u + ω_u
  const Real s_c = static_cast<Real>(std::ldexp(E0, -k) + std::ldexp(omega, -k) - frame.shift);
  if (k == 0) return solve_correction_vector(frame.H, op_psi0, s_c, eta, max_iter, tol);
  CorrectionVectorResultT<Real> result =
      solve_correction_vector(frame.H, op_psi0, s_c, to_energy_unit(eta, k), max_iter, tol);
  result.spectral_function = inverse_energy_from_unit(result.spectral_function, k);
  for (std::complex<Real>& x : result.correction_vector)
    x = std::complex<Real>(inverse_energy_from_unit(x.real(), k), inverse_energy_from_unit(x.imag(), k));
  return result;
}

#define VANTREL_INSTANTIATE(R, E)                                                                          \
  template CorrectionVectorResultT<R> correction_vector_spectral<R, E>(                                    \
      const MatrixFreeHamiltonianT<R, E>&, const std::vector<std::complex<R>>&, double, double, R, int, R, \
      const char*);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
