// Spectral functions from Python, per back-end tag B and precision suffix P:
//   continued_fraction_coeffs_ + B + P (H, phi0, n_iter=100)
//       → (alphas array, betas array, ‖φ0‖ as float)
//   correction_vector_spectral_ + B + P (H, op_psi0, E0, omega, eta=0.1, max_iter=500, tol=1e-8)
//       → (x as complex array, A(ω) as float, iterations, converged)
//   evaluate_spectral_function + P (alphas, betas, norm_phi0, omega, E0, eta=0.1)
//       → A(ω) = −(1/π)·‖φ0‖²·Im G(ω + E0 + iη) as float
// The single-precision real defaults of the correction vector are written in
// float and show their widened value (0.10000000149011612, 9.99999993922529e-09).
// A correction vector that stops unconverged (at max_iter or a breakdown of
// the conjugate gradients) issues the solvers' RuntimeWarning
// (solver_feedback.hpp); an empty H has nothing to converge and stays silent.
// n_iter = 0 gives empty coefficient arrays with a RuntimeWarning naming it.
// Single-precision coefficients of an H whose diagonal offset s exceeds 2^6
// times the frame's own scale (dynamics/continued_fraction.hpp) come with a
// RuntimeWarning naming s, that scale and the rounding of a float α near s,
// which the returned α's carry and A(omega) inherits, and the _FP64 function
// that keeps them to double.
// evaluate_spectral_function refuses a NaN among the numbers it reads; the
// correction vector refuses an E0, omega or eta that is not a finite number
// (in single precision also one beyond float's range), naming it.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dynamics/continued_fraction.hpp"
#include "dynamics/correction_vector.hpp"
#include "python/beta_arguments.hpp"
#include "python/define_solver.hpp"
#include "python/docs_solvers.hpp"
#include "python/numpy_arrays.hpp"
#include "python/solver_feedback.hpp"

namespace vantrel::bindings {

// The name of the double-precision twin of a binding "<function>_FP32".
inline std::string double_precision_name(const std::string& name) {
  const std::string single = "_FP32";
  if (name.size() >= single.size() && name.compare(name.size() - single.size(), single.size(), single) == 0)
    return name.substr(0, name.size() - single.size()) + "_FP64";
  return name;
}

// RuntimeWarning "<function>: H carries an offset of <s> beside a scale of <σ_s>
// of its moves and its diagonal about it; float alphas near <s> are rounded by
// up to <r>, and A(omega) with them; <function>_FP64 keeps them to double",
// when the offset's rounding outweighs the frame's (alphas_rounded_by_offset).
inline void warn_if_alphas_rounded(const std::string& name, const detail::FrameOffset& offset) {
  if (!detail::alphas_rounded_by_offset(offset)) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "H carries an offset of %.6g beside a scale of %.3g of its moves and its diagonal about it; float "
                "alphas near %.6g are rounded by up to %.2g, and A(omega) with them; ",
                offset.shift, offset.scale, offset.shift, detail::float_rounding_near(offset.shift));
  warn(name + ": " + text + double_precision_name(name) + " keeps them to double");
}

template <class Real, class ExecSpace>
ContinuedFractionTuple<Real> continued_fraction_coeffs_tuple(const std::string& name,
                                                             const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                             ConstVectorArg<std::complex<Real>> phi0, int n_iter) {
  const std::vector<std::complex<Real>> start = copy_vector_of_dimension(phi0, H.dimension(), "phi0");
  detail::FrameOffset offset;  // s = 0 in double precision: nothing to warn of
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  DynamicsResultT<Real> result = detail::continued_fraction_coeffs<Real, ExecSpace>(H, start, n_iter, &offset);
  // empty coefficients (A(omega) = 0) carry no rounding to warn of
  if (!warn_if_count_not_positive(name, *H.basis(), "n_iter", n_iter) && !result.alphas.empty())
    warn_if_alphas_rounded(name, offset);
  auto betas = vector_to_numpy(std::move(result.betas));
  auto alphas = vector_to_numpy(std::move(result.alphas));
  return nb::make_tuple(alphas, betas, static_cast<double>(result.norm_phi0));
}

template <class Real, class ExecSpace>
CorrectionVectorTuple<Real> correction_vector_tuple(const std::string& name,
                                  const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                  ConstVectorArg<std::complex<Real>> op_psi0, double E0, double omega,
                                  double eta, int max_iter, Real tol) {
  // E0 and omega are checked as the precision holds them but passed on in
  // double: single precision subtracts its frame's offset from E0 + omega
  // before rounding (dynamics/correction_vector.cpp)
  finite_energy_argument<Real>(E0, "E0");
  finite_energy_argument<Real>(omega, "omega");
  const Real broadening = finite_energy_argument<Real>(eta, "eta");
  const std::vector<std::complex<Real>> chi = copy_vector_of_dimension(op_psi0, H.dimension(), "op_psi0");
  CorrectionVectorResultT<Real> result =
      detail::correction_vector_spectral<Real, ExecSpace>(H, chi, E0, omega, broadening, max_iter, tol, name.c_str());
  if (!result.converged && H.dimension() > 0)
    warn_not_converged(name, result.iterations, static_cast<double>(tol), "the returned x and A(omega) are");
  return nb::make_tuple(vector_to_numpy(std::move(result.correction_vector)),
                        static_cast<double>(result.spectral_function), result.iterations, result.converged);
}

// The elements of a coefficient array where they can be loaded as Real: in
// place when the data pointer is aligned for Real, else (a view into a byte
// buffer, say) copied bytewise into the aligned `staging`.
template <class Real>
const Real* aligned_elements(const ConstVectorArg<Real>& array, std::vector<Real>& staging) {
  const void* const data = array.data();
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(Real) == 0) return array.data();
  staging.resize(array.shape(0));
  std::memcpy(staging.data(), data, staging.size() * sizeof(Real));
  return staging.data();
}

template <class Real>
Real spectral_function_at(ConstVectorArg<Real> alphas, ConstVectorArg<Real> betas, Real norm_phi0, Real omega,
                          Real E0, Real eta) {
  const std::size_t na = alphas.shape(0), nb_ = betas.shape(0);
  if (na != nb_ && na != nb_ + 1)
    throw std::invalid_argument("alphas array length must match betas array length or betas array length + 1");
  std::vector<Real> alpha_staging, beta_staging;
  return detail::evaluate_spectral_function<Real>(aligned_elements(alphas, alpha_staging),
                                                  aligned_elements(betas, beta_staging), na, norm_phi0, omega, E0,
                                                  eta);
}

template <class Real, class ExecSpace>
void bind_continued_fraction_coeffs(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &continued_fraction_coeffs_tuple<Real, ExecSpace>, doc::continued_fraction_coeffs, "H"_a,
             "phi0"_a, "n_iter"_a = 100);
}

template <class Real, class ExecSpace>
void bind_correction_vector_spectral(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &correction_vector_tuple<Real, ExecSpace>, doc::correction_vector_spectral, "H"_a,
             "op_psi0"_a, "E0"_a, "omega"_a, "eta"_a = static_cast<double>(Real(0.1)), "max_iter"_a = 500,
             "tol"_a = static_cast<double>(Real(1e-08)));
}

template <class Real>
void bind_evaluate_spectral_function(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  m.def(name.c_str(), &spectral_function_at<Real>, "alphas"_a, "betas"_a, "norm_phi0"_a, "omega"_a, "E0"_a,
        "eta"_a = 0.1, doc::evaluate_spectral_function);
}

}  // namespace vantrel::bindings
