// Construction of the matrix-free Hamiltonian: argument checks, the diagonal
// D[i] = Σ_t ⟨s_i|term_t|s_i⟩, the compiled off-diagonal instructions, and
// H's scale σ and unit 2^k taken from what these hold.
//
// What H holds is summed in double and rounded once: D[i] over the terms, and
// the coefficients of off-diagonal records of one pattern (mask, value, flip,
// sign mask) over the terms that produce it, a record whose sum is exactly 0
// being dropped. So terms that add nothing on the basis (a uniform field on a
// fixed-Sz sector, c·X − c·X, 2^100·X − (2^100 − 2^60)·X) change neither the
// rounding of the rest nor σ, and neither the unit nor any tolerance.
#include "hamiltonian/matrix_free_hamiltonian.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <exception>
#include <iomanip>
#include <limits>
#include <sstream>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "hamiltonian/compensated_sum.hpp"
#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/row_blocks.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/term_text.hpp"
#include "hamiltonian/record_match.hpp"
#include "hamiltonian/site_errors.hpp"
#include "model/basis_access.hpp"

namespace vantrel {

namespace {
// The arrays a construction holds at its peak, claimed before the diagonal
// pass (base/memory_request.hpp): D, 2^−k·D when the unit is not H's own
// (k ≠ 0; for k = 0 they are one array), and the tables of the state lookup.
// k is known only after the pass; `unit_may_differ` is false when the
// couplings alone show k = 0.
template <class Real, class ExecSpace>
void claim_construction_memory(const Basis& basis, std::size_t dim, bool unit_may_differ) {
  std::vector<detail::MemoryItem> items = {{"diagonal", {1, dim}, sizeof(Kokkos::complex<Real>)}};
  if (unit_may_differ) items.push_back({"rescaled diagonal", {1, dim}, sizeof(Kokkos::complex<Real>)});
  for (detail::MemoryItem& item : detail::StateIndex::memory_items(basis)) items.push_back(std::move(item));
  detail::claim_memory({detail::hamiltonian_class_name<Real, ExecSpace>(),
                        "a Hamiltonian on " + std::to_string(dim) + " basis states", std::move(items)});
}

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
// couplings the precision handles. A term that acts on nothing meets no limit.
template <class Real>
void check_coupling_range(const OpSum& ops, const detail::ActingTerms& acting) {
  constexpr int limit = detail::kCouplingExponentLimit<Real>;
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
  }
}

using detail::add_compensated;

// The off-diagonal records of the terms, in the order of their first
// appearance, one per pattern (mask, value, flip, sign mask) with the
// coefficients of that pattern summed in double (compensated); patterns with
// flip = 0 are diagonal and already counted in D (they are gathered in
// `diagonal` the same way when it is given), and sums that are exactly 0 add
// nothing.
std::vector<Instruction> merged_records(const Site& site, const std::vector<OperatorTerm>& terms,
                                        std::vector<Instruction>* diagonal = nullptr) {
  struct Pattern {
    std::uint64_t mask, value, flip, sign_mask;
    bool operator==(const Pattern&) const = default;
  };
  struct PatternHash {
    std::size_t operator()(const Pattern& p) const {
      std::uint64_t h = p.mask * 0x9E3779B97F4A7C15ull;
      for (const std::uint64_t w : {p.value, p.flip, p.sign_mask}) h = (h ^ w) * 0xBF58476D1CE4E5B9ull + (h >> 29);
      return static_cast<std::size_t>(h);
    }
  };
  // Σ c per pattern, in the order the patterns first appear
  struct Merged {
    std::vector<Instruction> records;
    std::vector<std::array<double, 4>> sums;  // Re and its error, Im and its error, per record
    std::unordered_map<Pattern, std::size_t, PatternHash> position;
    void add(const Instruction& ins) {
      const auto [at, added] = position.try_emplace({ins.mask, ins.value, ins.flip, ins.sign_mask}, records.size());
      if (added) {
        records.push_back(ins);
        sums.push_back({0, 0, 0, 0});
      }
      std::array<double, 4>& sum = sums[at->second];
      add_compensated(sum[0], sum[1], ins.coeff.real());
      add_compensated(sum[2], sum[3], ins.coeff.imag());
    }
    std::vector<Instruction> summed() {
      for (std::size_t r = 0; r < records.size(); ++r)
        records[r].coeff = std::complex<double>(sums[r][0] + sums[r][1], sums[r][2] + sums[r][3]);
      std::erase_if(records, [](const Instruction& ins) { return ins.coeff == std::complex<double>(0); });
      return std::move(records);
    }
  };
  Merged moves, diagonal_patterns;
  detail::for_each_compiled_term(site, terms, [&](std::size_t, const std::vector<Instruction>& compiled) {
    for (const Instruction& ins : compiled) {
      if (ins.flip != 0)
        moves.add(ins);
      else if (diagonal)
        diagonal_patterns.add(ins);
    }
  });
  if (diagonal) *diagonal = diagonal_patterns.summed();
  return moves.summed();
}

// The diagonal records in double (matrix_free_hamiltonian.hpp) of the merged
// flip-0 patterns: 2^−e·Re c of each, the imaginary parts left out, and the
// shift s (in the same unit).
std::shared_ptr<const detail::DiagonalRecords> diagonal_records(const std::vector<Instruction>& patterns, int e,
                                                               double shift) {
  auto out = std::make_shared<detail::DiagonalRecords>();
  for (const Instruction& p : patterns) {
    const double c = std::ldexp(p.coeff.real(), -e);
    if (c == 0) continue;  // a purely imaginary pattern
    out->mask.push_back(p.mask);
    out->value.push_back(p.value);
    out->sign_mask.push_back(p.sign_mask);
    out->coeff.push_back(c);
  }
  while (out->mask.size() % detail::kMatchPad != 0) {  // never matches: (s AND 0) = 0 ≠ 1
    out->mask.push_back(0);
    out->value.push_back(1);
    out->sign_mask.push_back(0);
    out->coeff.push_back(0);
  }
  out->padded = static_cast<int>(out->mask.size());
  out->shift = shift;
  return out;
}

// max(|Re c|, |Im c|) over the records
double largest_record_coupling(const std::vector<Instruction>& records) {
  double largest = 0;
  for (const Instruction& ins : records) largest = std::max(largest, detail::coupling_magnitude(ins.coeff));
  return largest;
}

// k for H's scale σ (energy_scale.hpp), kept within the couplings' exponent
// limits so that 2^±k stays as representable as the couplings are.
template <class Real>
int energy_exponent_of_scale(double sigma) {
  constexpr int limit = detail::kCouplingExponentLimit<Real>;
  return std::clamp(detail::energy_exponent_for(sigma), -limit, limit);
}

// Whether k may be nonzero, told before the diagonal pass from the merged
// records: σ = max(max_i |D[i]|, c_moves) with c_moves the largest move
// coupling and |D[i]| ≤ Σ_d |c_d| over the diagonal patterns d, so
//   c_moves ≤ σ ≤ max(c_moves, Σ_d |c_d|);
// k = 0 is certain when both ends give k = 0 (a zero lower end is certain
// only when the upper one is zero too). The sum is widened by a relative
// 1e-12 so that D's own rounding cannot carry σ past a band edge unseen.
template <class Real>
bool unit_may_differ(const std::vector<Instruction>& moves, const std::vector<Instruction>& diagonal) {
  const double lowest = largest_record_coupling(moves);
  double sum = 0;
  for (const Instruction& ins : diagonal) sum += std::abs(ins.coeff);
  const double highest = std::max(lowest, sum * (1 + 1e-12));
  if (highest == 0) return false;
  return lowest == 0 || energy_exponent_of_scale<Real>(lowest) != 0 || energy_exponent_of_scale<Real>(highest) != 0;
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
    check_coupling_range<Real>(ops_, *acting_);
  } catch (const std::invalid_argument&) {
    site_error_first();
    throw;
  }
  if (dim_ == 0) return;
  std::vector<OperatorTerm> kept;
  const std::vector<OperatorTerm>& terms = terms_that_act(ops_, *acting_, kept);
  std::vector<Instruction> diagonal_patterns;
  const std::vector<Instruction> records = merged_records(*site_, terms, &diagonal_patterns);
  claim_construction_memory<Real, ExecSpace>(*basis_, dim_, unit_may_differ<Real>(records, diagonal_patterns));
  // A term that does not act is left out of the diagonal, yet applying it may
  // raise (a factor after a number operator that gave 0, which compile never
  // reaches).
  if (!acting_->every()) {
    std::vector<OperatorTerm> idle;
    for (std::size_t t = 0; t < ops_.size(); ++t)
      if (!(*acting_)(t)) idle.push_back(ops_[t]);
    if (detail::first_apply_error(*basis_, *site_, idle)) site_error_first();
  }
  const DiagonalPass diagonal = diagonal_pass(terms, 0, diagonal_);  // D, rounded once per row
  // σ from what H holds; the unit 2^k follows it
  energy_scale_ = std::max(diagonal.largest, largest_record_coupling(records));
  energy_exponent_ = energy_exponent_of_scale<Real>(energy_scale_);
  rescale_diagonal(terms, diagonal.overflowed);
  store_records(records);
  lookup_ = std::make_shared<const detail::StateIndex>(*basis_);
  const double coupling = largest_record_coupling(records);
  move_scale_ = records.empty() ? diagonal.largest : std::max(coupling, largest_move_energy());
}

// The records of a single-precision H in double (see the header): the same
// unit, the terms that act compiled anew, the shared basis index; the
// diagonal as records in double (with the single one's shift), no array.
// The records are in the unit of the single one's kernel: 2^−k of H's own
// for H (energy exponent k) and for its H_u alike (unit exponent k).
template <class Real, class ExecSpace>
MatrixFreeHamiltonianT<Real, ExecSpace>::MatrixFreeHamiltonianT(const MatrixFreeHamiltonianT<float, ExecSpace>& single,
                                                                 DoubleOf)
  requires std::is_same_v<Real, double>
    : device_(single.device_),
      dim_(single.dim_),
      energy_exponent_(single.energy_exponent_ + single.unit_exponent_),
      energy_scale_(single.energy_scale_),
      move_scale_(single.move_scale_),
      basis_(single.basis_),
      site_(single.site_),
      ops_(single.ops_),
      acting_(single.acting_),
      lookup_(single.lookup_) {
  if (dim_ == 0) return;
  std::vector<OperatorTerm> kept;
  std::vector<Instruction> diagonal;
  store_records(merged_records(*site_, terms_that_act(ops_, *acting_, kept), &diagonal));
  diagonal_records_ = diagonal_records(diagonal, energy_exponent_, single.diagonal_shift_);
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
  unit.energy_scale_ = std::ldexp(energy_scale_, -energy_exponent_);  // σ_u = 2^−k·σ
  unit.move_scale_ = std::ldexp(move_scale_, -energy_exponent_);
  return unit;
}

// 2^−e·D[i] = 2^−e·Σ_t c_t · Π_f a_f(s_i) over the terms whose factors map
// s_i back to itself without annihilating it; a_f are the site amplitudes.
// Each product is taken in double and the sum over t with compensation
// (add_compensated), which leaves it correct far below double rounding
// whatever the partial sums' size; the row is then rounded to the
// working precision once. So terms of any size (a field h·ΣSz that is exactly
// 0 on the sector) cost the others no bits. Returns the largest
// max(|Re|, |Im|) of the double sums and whether one of them lies beyond the
// working precision's range.
// Rows are independent, so they are shared out among threads; the error of
// the lowest failing row is the one reported, as a row-by-row pass would.
template <class Real, class ExecSpace>
typename MatrixFreeHamiltonianT<Real, ExecSpace>::DiagonalPass MatrixFreeHamiltonianT<Real, ExecSpace>::diagonal_pass(
    const std::vector<OperatorTerm>& terms, int e, VectorView& out) const {
  out = VectorView(e == 0 ? "vantrel::diagonal" : "vantrel::diagonal_in_unit", dim_);
  const VectorView rows = out;
  const Basis& basis = *basis_;
  const Site& site = *site_;
  constexpr double top = std::numeric_limits<Real>::max();

  const std::size_t n_blocks = (dim_ + detail::kRowBlock - 1) / detail::kRowBlock;
  std::vector<double> block_largest(n_blocks, 0.0);
  std::vector<char> block_overflowed(n_blocks, 0);

  // 2^−e·D[i], in double
  auto diagonal_element = [&](std::size_t i) {
    const std::uint64_t s = basis.state(i);
    double re = 0, re_error = 0, im = 0, im_error = 0;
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
      add_compensated(re, re_error, c.real());
      add_compensated(im, im_error, c.imag());
    }
    const std::complex<double> acc(re + re_error, im + im_error);
    return e == 0 ? acc : std::complex<double>(std::ldexp(acc.real(), -e), std::ldexp(acc.imag(), -e));
  };

  // blocks of rows (row_blocks.hpp): the lowest failing row's error, and a
  // Ctrl-C within a fraction of a millisecond
  const std::exception_ptr error = detail::first_row_error(
      "vantrel::diagonal_pass", dim_, terms.size() + 1,
      [&](std::size_t b, std::size_t lo, std::size_t hi, const auto& stop) {
        double largest = 0;
        bool overflowed = false;
        for (std::size_t i = lo; i < hi; ++i) {
          const std::complex<double> d = diagonal_element(i);
          const double m = detail::coupling_magnitude(d);
          largest = std::max(largest, m);
          overflowed = overflowed || m > top;
          rows(i) = KComplex(static_cast<Real>(d.real()), static_cast<Real>(d.imag()));
          if (stop()) return;
        }
        block_largest[b] = largest;
        block_overflowed[b] = overflowed;
      });
  if (error) std::rethrow_exception(error);
  DiagonalPass facts;
  for (std::size_t b = 0; b < n_blocks; ++b) {
    facts.largest = std::max(facts.largest, block_largest[b]);
    facts.overflowed = facts.overflowed || block_overflowed[b];
  }
  return facts;
}

// The kernel's 2^−k·D: D itself for k = 0; else D scaled by 2^−k, which is
// the once-rounded 2^−k·Σ_t (scaling by a power of two commutes with the
// rounding), unless a row of D lay beyond the working precision's range: then
// the pass is made again in the unit.
template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::rescale_diagonal(const std::vector<OperatorTerm>& terms,
                                                               bool overflowed) {
  kernel_diagonal_ = diagonal_;
  const int k = energy_exponent_;
  if (k == 0) return;
  if (overflowed) {
    diagonal_pass(terms, k, kernel_diagonal_);
    return;
  }
  kernel_diagonal_ = VectorView("vantrel::diagonal_in_unit", dim_);
  const VectorView from = diagonal_, to = kernel_diagonal_;
  Kokkos::parallel_for("vantrel::diagonal_in_unit", Kokkos::RangePolicy<ExecSpace, Kokkos::IndexType<Index>>(0, dim_),
                       [=](Index i) {
                         to(i) = KComplex(std::ldexp(from(i).real(), -k), std::ldexp(from(i).imag(), -k));
                       });
}

// The kernel's form of the (merged) records, their coefficients c rounded
// once as 2^−k·c.
template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::store_records(const std::vector<Instruction>& kept) {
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
