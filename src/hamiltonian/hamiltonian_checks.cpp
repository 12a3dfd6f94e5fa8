#include "hamiltonian/hamiltonian_checks.hpp"

#include <cmath>
#include <complex>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/site_errors.hpp"
#include "hamiltonian/term_text.hpp"
#include "model/basis_access.hpp"

namespace vantrel::detail {

namespace {
void check_pair(const std::shared_ptr<Basis>& basis, const std::shared_ptr<Site>& site) {
  if (!basis || !site) throw std::invalid_argument("MatrixFreeHamiltonian requires both Basis and Site.");
  // bits per site, or −d for base-d digits
  const int basis_width = basis->bits_per_site();
  const int site_width = site->bits_per_site();
  if (basis_width != site_width)
    throw std::invalid_argument("Basis and Site dimension mismatch (bits_per_site: " + std::to_string(basis_width) +
                                " vs " + std::to_string(site_width) + "). " +
                                "You are mixing incompatible physics rules.");
}

// Every factor must act on a site of the basis: other site numbers would shift
// bits out of the word (or past it) and silently change the matrix.
void check_factor_sites(const Basis& basis, const Site& site, const OpSum& ops) {
  int n_sites = 0;
  if (auto n = basis_nsites(basis)) {
    n_sites = *n;
  } else {
    const int site_width = site.bits_per_site();  // bits per site, or −d for base-d digits
    if (site_width <= 0) return;  // unknown basis of base-d digits: nothing to check against
    n_sites = 64 / site_width;
  }
  const auto& terms = ops.terms();
  for (std::size_t t = 0; t < terms.size(); ++t)
    for (const OperatorFactor& f : terms[t].factors)
      if (f.site < 0 || f.site >= n_sites)
        throw std::invalid_argument("Operator '" + f.op + "' of term " + std::to_string(t) + " acts on site " +
                                    std::to_string(f.site) + ", outside the lattice sites 0.." +
                                    std::to_string(n_sites - 1) + " of the basis.");
}

// Every coefficient must be a finite number: a term that acts on nothing is no
// excuse for a NaN.
void check_finite(const OpSum& ops) {
  const auto& terms = ops.terms();
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const std::complex<double> c = terms[t].coeff;
    if (!std::isfinite(c.real()) || !std::isfinite(c.imag()))
      throw std::invalid_argument("The coefficient of " + term_text(terms[t], t) + " is not a finite number.");
  }
}

// The coefficients of the terms that act on the basis must lie within the
// couplings the precision handles. A term that acts on nothing meets no limit.
template <class Real>
void check_coupling_range(const OpSum& ops, const ActingTerms& acting) {
  constexpr int limit = kCouplingExponentLimit<Real>;
  const auto& terms = ops.terms();
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!acting(t)) continue;
    const double m = coupling_magnitude(terms[t].coeff);
    if (!coupling_in_range<Real>(m)) {
      std::ostringstream range;
      range << std::setprecision(2) << std::ldexp(1.0, -limit) << " to " << std::ldexp(1.0, limit);
      throw std::invalid_argument("The coefficient of " + term_text(terms[t], t) + " is outside the couplings " +
                                  (std::is_same_v<Real, float> ? "single" : "double") +
                                  " precision handles: the larger of its |Re| and |Im| must be 0 or within 2^-" +
                                  std::to_string(limit) + " to 2^" + std::to_string(limit) + " (" + range.str() +
                                  ").");
    }
  }
}
// The error of apply that a pass over every term meets first (on the lowest
// row where one raises), if any.
void raise_first_apply_error(const Basis& basis, const Site& site, const OpSum& ops) {
  if (std::exception_ptr e = first_apply_error(basis, site, ops.terms())) std::rethrow_exception(e);
}
}  // namespace

template <class Real>
ActingTerms validated_acting_terms(const std::shared_ptr<Basis>& basis, const std::shared_ptr<Site>& site,
                                   const OpSum& ops) {
  check_pair(basis, site);
  check_factor_sites(*basis, *site, ops);
  // the scans below run on the parallel runtime, started once arguments pass these first checks
  ensure_kokkos_initialized();
  ActingTermsScan scan = acting_terms(*basis, *site, ops);
  if (scan.compile_error) {
    raise_first_apply_error(*basis, *site, ops);  // an error of apply comes first
    std::rethrow_exception(scan.compile_error);
  }
  try {
    check_finite(ops);
    check_coupling_range<Real>(ops, scan.acting);
  } catch (const std::invalid_argument&) {
    raise_first_apply_error(*basis, *site, ops);  // an error of apply comes first
    throw;
  }
  return std::move(scan.acting);
}

void raise_apply_error_of_idle_terms(const Basis& basis, const Site& site, const OpSum& ops,
                                     const ActingTerms& acting) {
  if (acting.every()) return;
  std::vector<OperatorTerm> idle;
  for (std::size_t t = 0; t < ops.size(); ++t)
    if (!acting(t)) idle.push_back(ops[t]);
  if (first_apply_error(basis, site, idle)) raise_first_apply_error(basis, site, ops);
}

template ActingTerms validated_acting_terms<float>(const std::shared_ptr<Basis>&, const std::shared_ptr<Site>&,
                                                   const OpSum&);
template ActingTerms validated_acting_terms<double>(const std::shared_ptr<Basis>&, const std::shared_ptr<Site>&,
                                                    const OpSum&);

}  // namespace vantrel::detail
