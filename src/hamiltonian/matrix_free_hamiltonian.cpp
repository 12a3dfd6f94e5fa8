// Construction of the matrix-free Hamiltonian: argument checks, the diagonal
// D[i] = Σ_t ⟨s_i|term_t|s_i⟩ and the compiled off-diagonal instructions.
#include "hamiltonian/matrix_free_hamiltonian.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>
#include <type_traits>
#include <stdexcept>
#include <string>

#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/term_text.hpp"
#include "hamiltonian/record_match.hpp"
#include "hamiltonian/site_errors.hpp"
#include "model/basis_access.hpp"

namespace vantrel {

namespace {
// The arrays a construction holds at its peak, claimed before the diagonal
// pass (base/memory_request.hpp): D and, for an energy unit 2^k ≠ 1, 2^−k·D,
// each with the pass's host buffer of the same length, and the tables of the
// state lookup.
template <class Real, class ExecSpace>
void claim_construction_memory(const Basis& basis, std::size_t dim, int k) {
  const std::size_t diagonals = k != 0 ? 2 : 1;
  std::vector<detail::MemoryItem> items = {
      {"diagonal", {diagonals, dim}, sizeof(Kokkos::complex<Real>)},
      {"diagonal pass buffers", {diagonals, dim}, sizeof(Kokkos::complex<Real>)}};
  for (detail::MemoryItem& item : detail::StateIndex::memory_items(basis)) items.push_back(std::move(item));
  detail::claim_memory({detail::hamiltonian_class_name<Real, ExecSpace>(),
                        "a Hamiltonian on " + std::to_string(dim) + " basis states", std::move(items)});
}

// Rows × terms evaluated by the diagonal pass between two interrupt polls
// (a fraction of a millisecond).
constexpr std::size_t kDiagonalWorkPerPoll = std::size_t(1) << 14;

// Every factor must act on a site of the basis: other site numbers would shift
// bits out of the word (or past it) and silently change the matrix.
void check_factor_sites(const Basis& basis, const Site& site, const OpSum& ops) {
  int n_sites = 0;
  if (auto n = detail::basis_nsites(basis)) {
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
      throw std::invalid_argument("The coefficient of " + detail::term_text(terms[t], t) + " is not a finite number.");
  }
}

// The coefficients of the terms that act on the basis must lie within the
// couplings the precision handles; returns k for the largest of them. A term
// that acts on nothing sets no unit and meets no limit.
template <class Real>
int checked_energy_exponent(const OpSum& ops, const detail::ActingTerms& acting) {
  constexpr int limit = detail::kCouplingExponentLimit<Real>;
  double largest = 0;
  const auto& terms = ops.terms();
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!acting(t)) continue;
    const double m = detail::coupling_magnitude(terms[t].coeff);
    if (!detail::coupling_in_range<Real>(m)) {
      std::ostringstream range;
      range << std::setprecision(2) << std::ldexp(1.0, -limit) << " to " << std::ldexp(1.0, limit);
      throw std::invalid_argument("The coefficient of " + detail::term_text(terms[t], t) + " is outside the couplings " +
                                  (std::is_same_v<Real, float> ? "single" : "double") +
                                  " precision handles: the larger of its |Re| and |Im| must be 0 or within 2^-" +
                                  std::to_string(limit) + " to 2^" + std::to_string(limit) + " (" + range.str() +
                                  ").");
    }
    largest = std::max(largest, m);
  }
  return detail::energy_exponent_for(largest);
}

// The terms that act, in order: the sum's own list when every term acts,
// else a copy held in `kept`.
const std::vector<OperatorTerm>& terms_that_act(const OpSum& ops, const detail::ActingTerms& acting,
                                                std::vector<OperatorTerm>& kept) {
  if (acting.every()) return ops.terms();
  for (std::size_t t = 0; t < ops.size(); ++t)
    if (acting(t)) kept.push_back(ops[t]);
  return kept;
}
}  // namespace

template <class Real, class ExecSpace>
MatrixFreeHamiltonianT<Real, ExecSpace>::MatrixFreeHamiltonianT(std::shared_ptr<Basis> basis,
                                                                 std::shared_ptr<Site> site, const OpSum& ops,
                                                                 Device device)
    : device_(device), basis_(std::move(basis)), site_(std::move(site)), ops_(ops) {
  if (!basis_ || !site_) throw std::invalid_argument("MatrixFreeHamiltonian requires both Basis and Site.");
  // bits per site, or −d for base-d digits
  const int basis_width = basis_->bits_per_site();
  const int site_width = site_->bits_per_site();
  if (basis_width != site_width)
    throw std::invalid_argument("Basis and Site dimension mismatch (bits_per_site: " + std::to_string(basis_width) +
                                " vs " + std::to_string(site_width) + "). " +
                                "You are mixing incompatible physics rules.");
  check_factor_sites(*basis_, *site_, ops_);
  detail::ensure_kokkos_initialized();
  dim_ = basis_->size();
  // Errors come in the order of a construction that applies every term to
  // every basis word (the diagonal pass) before it compiles any: the site's
  // errors from apply, then those from compile, and only then the refusals
  // of coefficients. Which terms act is asked of the basis words; over an
  // empty basis nothing is applied or compiled, and no term acts.
  const auto site_error_first = [this] {
    if (std::exception_ptr e = detail::first_apply_error(*basis_, *site_, ops_.terms())) std::rethrow_exception(e);
  };
  detail::ActingTermsScan scan = detail::acting_terms(*basis_, *site_, ops_);
  if (scan.compile_error) {
    site_error_first();
    std::rethrow_exception(scan.compile_error);
  }
  acting_ = std::make_shared<const detail::ActingTerms>(std::move(scan.acting));
  try {
    check_finite(ops_);
    energy_exponent_ = checked_energy_exponent<Real>(ops_, *acting_);
  } catch (const std::invalid_argument&) {
    site_error_first();
    throw;
  }
  if (dim_ == 0) return;
  claim_construction_memory<Real, ExecSpace>(*basis_, dim_, energy_exponent_);
  // A term that does not act is left out of the diagonal, yet applying it may
  // raise (a factor after a number operator that gave 0, which compile never
  // reaches).
  if (!acting_->every()) {
    std::vector<OperatorTerm> idle;
    for (std::size_t t = 0; t < ops_.size(); ++t)
      if (!(*acting_)(t)) idle.push_back(ops_[t]);
    if (detail::first_apply_error(*basis_, *site_, idle)) site_error_first();
  }
  std::vector<OperatorTerm> kept;
  const std::vector<OperatorTerm>& terms = terms_that_act(ops_, *acting_, kept);
  compute_diagonal(terms);
  compile_terms(terms);
  lookup_ = std::make_shared<const detail::StateIndex>(*basis_);
}

// The records of a single-precision H in double (see the header): the same
// unit, the terms that act compiled anew, the shared basis index; no diagonal.
template <class Real, class ExecSpace>
MatrixFreeHamiltonianT<Real, ExecSpace>::MatrixFreeHamiltonianT(const MatrixFreeHamiltonianT<float, ExecSpace>& single,
                                                                 DoubleOf)
  requires std::is_same_v<Real, double>
    : device_(single.device_),
      dim_(single.dim_),
      energy_exponent_(single.energy_exponent_),
      basis_(single.basis_),
      site_(single.site_),
      ops_(single.ops_),
      acting_(single.acting_),
      lookup_(single.lookup_) {
  if (dim_ == 0) return;
  std::vector<OperatorTerm> kept;
  compile_terms(terms_that_act(ops_, *acting_, kept));
}

template <class Real, class ExecSpace>
std::size_t MatrixFreeHamiltonianT<Real, ExecSpace>::dimension() const {
  return dim_;
}

template <class Real, class ExecSpace>
MatrixFreeHamiltonianT<Real, ExecSpace> MatrixFreeHamiltonianT<Real, ExecSpace>::in_energy_unit() const {
  MatrixFreeHamiltonianT unit = *this;
  unit.diagonal_ = kernel_diagonal_;
  unit.unit_exponent_ = unit_exponent_ + energy_exponent_;
  unit.energy_exponent_ = 0;
  return unit;
}

// D[i] = Σ_t c_t · Π_f a_f(s_i) over the terms whose factors map s_i back to
// itself without annihilating it; a_f are the site amplitudes, multiplied in
// double precision and rounded to the working precision once per term. The
// kernel's 2^−k·D is summed the same way from 2^−k·c_t·Π_f a_f (the same bits
// scaled, where nothing is subnormal).
// Rows are independent, so they are shared out among threads; the error of
// the lowest failing row is the one reported, as a row-by-row pass would.
template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::compute_diagonal(const std::vector<OperatorTerm>& terms) {
  const int k = energy_exponent_;
  std::vector<KComplex> diag(dim_), diag_unit(k != 0 ? dim_ : 0);
  const Basis& basis = *basis_;
  const Site& site = *site_;

  // D[i] and, for k ≠ 0, 2^−k·D[i]
  auto diagonal_element = [&](std::size_t i) {
    const std::uint64_t s = basis.state(i);
    KComplex acc(0), acc_unit(0);
    for (const OperatorTerm& term : terms) {
      std::complex<double> c = term.coeff;
      std::uint64_t cur = s;
      bool alive = true;
      for (const OperatorFactor& f : term.factors) {
        const ApplyResult r = site.apply(f.op, f.site, cur);
        if (!r.ok) { alive = false; break; }
        c *= r.amplitude;
        cur = r.new_state;
      }
      if (!alive || cur != s) continue;
      acc += KComplex(static_cast<Real>(c.real()), static_cast<Real>(c.imag()));
      if (k != 0)
        acc_unit += KComplex(static_cast<Real>(std::ldexp(c.real(), -k)), static_cast<Real>(std::ldexp(c.imag(), -k)));
    }
    diag[i] = acc;
    if (k != 0) diag_unit[i] = acc_unit;
  };

  const std::size_t block = 4096;
  const std::size_t n_blocks = (dim_ + block - 1) / block;
  std::vector<std::exception_ptr> errors(n_blocks);
  std::atomic<std::size_t> first_error{n_blocks};
  // A Ctrl-C stops the pass within a fraction of a millisecond; a pass
  // shorter than one poll's work never polls.
  detail::InterruptPoller interrupt;
  const std::size_t row_work = terms.size() + 1;
  if (dim_ * row_work >= kDiagonalWorkPerPoll && interrupt.poll()) interrupt.rethrow_if_stopped();
  Kokkos::parallel_for("vantrel::diagonal_pass",
                       Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(
                           0, n_blocks)
                           .set_chunk_size(1),
                       [&](Index b) {
                         if (b > first_error.load(std::memory_order_relaxed) || interrupt.stopped()) return;
                         try {
                           const std::size_t end = std::min(dim_, (b + 1) * block);
                           std::size_t work = 0;
                           for (std::size_t i = b * block; i < end; ++i) {
                             diagonal_element(i);
                             if ((work += row_work) < kDiagonalWorkPerPoll) continue;
                             work = 0;
                             if (interrupt.poll()) return;
                           }
                         } catch (...) {
                           errors[b] = std::current_exception();
                           std::size_t prev = first_error.load();
                           while (b < prev && !first_error.compare_exchange_weak(prev, b)) {}
                         }
                       });
  interrupt.rethrow_if_stopped();
  if (first_error < n_blocks) std::rethrow_exception(errors[first_error]);

  diagonal_ = VectorView("vantrel::diagonal", dim_);
  Kokkos::deep_copy(ExecSpace(), diagonal_, UnmanagedVectorT<Real>(diag.data(), dim_));
  kernel_diagonal_ = diagonal_;
  if (k == 0) return;
  kernel_diagonal_ = VectorView("vantrel::diagonal_in_unit", dim_);
  Kokkos::deep_copy(ExecSpace(), kernel_diagonal_, UnmanagedVectorT<Real>(diag_unit.data(), dim_));
}

// Every term is compiled in order; patterns with flip = 0 are diagonal and
// already counted in D, so they are dropped.
template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::compile_terms(const std::vector<OperatorTerm>& terms) {
  std::vector<Instruction> kept;
  detail::for_each_compiled_term(*site_, terms, [&kept](std::size_t, const std::vector<Instruction>& records) {
    for (const Instruction& ins : records)
      if (ins.flip != 0) kept.push_back(ins);
  });
  n_instructions_ = static_cast<int>(kept.size());
  if (n_instructions_ == 0) return;

  // Kernel form: padded to a multiple of kMatchPad with never-matching
  // records (mask 0, want 1: (s AND 0) = 0 ≠ 1).
  // n rounded up to a multiple of kMatchPad
  const auto padded_to_match = [](std::size_t n) {
    return (n + detail::kMatchPad - 1) / detail::kMatchPad * detail::kMatchPad;
  };
  const std::size_t padded = padded_to_match(kept.size());
  using Words = Kokkos::View<std::uint64_t*, Kokkos::HostSpace>;
  records_.mask = Words("vantrel::record_mask", padded);
  records_.want = Words("vantrel::record_want", padded);
  records_.flip = Words("vantrel::record_flip", padded);
  records_.sign_mask = Words("vantrel::record_sign_mask", padded);
  records_.coeff = Kokkos::View<KComplex*, Kokkos::HostSpace>("vantrel::record_coeff", padded);
  records_.padded = static_cast<int>(padded);
  for (std::size_t k = 0; k < padded; ++k) {
    if (k >= kept.size()) { records_.want(k) = 1; continue; }
    const Instruction& ins = kept[k];
    records_.mask(k) = ins.mask;
    records_.want(k) = ins.value ^ (ins.flip & ins.mask);  // (s^flip)&mask = value ⇔ s&mask = want
    records_.flip(k) = ins.flip;
    records_.sign_mask(k) = ins.sign_mask;
    records_.signed_records = records_.signed_records || ins.sign_mask != 0;
    // 2^−e·c, rounded once (e = energy_exponent_)
    records_.coeff(k) = KComplex(static_cast<Real>(std::ldexp(ins.coeff.real(), -energy_exponent_)),
                                 static_cast<Real>(std::ldexp(ins.coeff.imag(), -energy_exponent_)));
  }
  // uniform couplings: every coefficient has the bits of the first
  records_.same_coeff = true;
  for (std::size_t k = 1; k < kept.size() && records_.same_coeff; ++k)
    records_.same_coeff = std::memcmp(&records_.coeff(k), &records_.coeff(0), sizeof(KComplex)) == 0;

  // Lanes: records k, k+1 share one when their masks and flips agree and
  // their wants differ (then s AND mask equals at most one of them).
  std::vector<std::array<std::size_t, 2>> lanes;
  for (std::size_t k = 0; k < kept.size();) {
    const bool pair = k + 1 < kept.size() && records_.mask(k) == records_.mask(k + 1) &&
                      records_.flip(k) == records_.flip(k + 1) && records_.want(k) != records_.want(k + 1);
    lanes.push_back({k, pair ? k + 1 : k});
    k += pair ? 2 : 1;
  }
  const std::size_t padded_lanes = padded_to_match(lanes.size());
  using Records = Kokkos::View<std::int64_t*, Kokkos::HostSpace>;
  records_.lane_mask = Words("vantrel::lane_mask", padded_lanes);
  records_.lane_flip = Words("vantrel::lane_flip", padded_lanes);
  records_.lane_want_first = Words("vantrel::lane_want_first", padded_lanes);
  records_.lane_want_second = Words("vantrel::lane_want_second", padded_lanes);
  records_.lane_record_first = Records("vantrel::lane_record_first", padded_lanes);
  records_.lane_record_second = Records("vantrel::lane_record_second", padded_lanes);
  records_.lanes = static_cast<int>(padded_lanes);
  for (std::size_t l = 0; l < padded_lanes; ++l) {
    if (l >= lanes.size()) {  // never matches: (s AND 0) = 0 ≠ 1
      records_.lane_want_first(l) = records_.lane_want_second(l) = 1;
      continue;
    }
    const auto [first, second] = lanes[l];
    records_.lane_mask(l) = records_.mask(first);
    records_.lane_flip(l) = records_.flip(first);
    records_.lane_want_first(l) = records_.want(first);
    records_.lane_want_second(l) = records_.want(second);
    records_.lane_record_first(l) = static_cast<std::int64_t>(first);
    records_.lane_record_second(l) = static_cast<std::int64_t>(second);
  }
}

template <class Real, class ExecSpace>
std::vector<std::complex<Real>> MatrixFreeHamiltonianT<Real, ExecSpace>::diagonal_host() const {
  std::vector<std::complex<Real>> out(diagonal_.extent(0));
  if (!out.empty())
    Kokkos::deep_copy(host_view(out.data(), out.size()), diagonal_);
  return out;
}

#define VANTREL_INSTANTIATE(R, E)                                                                           \
  template MatrixFreeHamiltonianT<R, E>::MatrixFreeHamiltonianT(std::shared_ptr<Basis>, std::shared_ptr<Site>, \
                                                                const OpSum&, Device);                      \
  template std::size_t MatrixFreeHamiltonianT<R, E>::dimension() const;                                    \
  template MatrixFreeHamiltonianT<R, E> MatrixFreeHamiltonianT<R, E>::in_energy_unit() const;                \
  template std::vector<std::complex<R>> MatrixFreeHamiltonianT<R, E>::diagonal_host() const;
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE
template MatrixFreeHamiltonianT<double, Kokkos::Serial>::MatrixFreeHamiltonianT(
    const MatrixFreeHamiltonianT<float, Kokkos::Serial>&, DoubleOf);
template MatrixFreeHamiltonianT<double, Kokkos::OpenMP>::MatrixFreeHamiltonianT(
    const MatrixFreeHamiltonianT<float, Kokkos::OpenMP>&, DoubleOf);

}  // namespace vantrel
