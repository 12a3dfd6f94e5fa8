// Construction of the matrix-free Hamiltonian: the argument checks
// (hamiltonian_checks.hpp), then its tables: the diagonal
// D[i] = Σ_t ⟨s_i|term_t|s_i⟩, the merged off-diagonal records, and H's scale
// σ and unit 2^k taken from what these hold.
//
// What H holds is summed exactly and rounded once (exact_sum.hpp): D[i] over
// the terms, and the coefficients of off-diagonal records of one pattern over
// the terms that produce it, a record whose sum is exactly 0 being dropped
// (merged_records.hpp). So terms that add nothing on the basis (a uniform
// field on a fixed-Sz sector, c·X − c·X, 2^100·X − (2^100 − 2^60)·X) change
// neither the rounding of the rest nor σ, and neither the unit nor any
// tolerance.
#include "hamiltonian/matrix_free_hamiltonian.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>

#include "base/memory_request.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/exact_sum.hpp"
#include "hamiltonian/hamiltonian_checks.hpp"
#include "hamiltonian/merged_records.hpp"
#include "hamiltonian/row_blocks.hpp"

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
bool unit_may_differ(const detail::MergedRecords& records) {
  const double lowest = largest_record_coupling(records.moves);
  double sum = 0;
  for (const Instruction& ins : records.diagonal) sum += std::abs(ins.coeff);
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
  acting_ = std::make_shared<const detail::ActingTerms>(detail::validated_acting_terms<Real>(basis_, site_, ops_));
  dim_ = basis_->size();
  if (dim_ > 0) build_tables();
}

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::build_tables() {
  std::vector<OperatorTerm> kept;
  const std::vector<OperatorTerm>& terms = terms_that_act(ops_, *acting_, kept);
  const detail::MergedRecords records = detail::merged_records(*site_, terms);
  claim_construction_memory<Real, ExecSpace>(*basis_, dim_, unit_may_differ<Real>(records));
  detail::raise_apply_error_of_idle_terms(*basis_, *site_, ops_, *acting_);
  const DiagonalPass diagonal = diagonal_pass(terms, 0, diagonal_);  // D, rounded once per row
  // σ from what H holds; the unit 2^k follows it
  const double coupling = largest_record_coupling(records.moves);
  energy_scale_ = std::max(diagonal.largest, coupling);
  energy_exponent_ = energy_exponent_of_scale<Real>(energy_scale_);
  rescale_diagonal(terms, diagonal.overflowed);
  n_instructions_ = static_cast<int>(records.moves.size());
  records_ = detail::kernel_records<Real>(records.moves, records.move_sums, energy_exponent_);
  if constexpr (std::is_same_v<Real, float>)
    records_in_double_ = std::make_shared<const detail::RecordsInDouble>(detail::RecordsInDouble{
        detail::kernel_records<double>(records.moves, records.move_sums, energy_exponent_),
        detail::diagonal_records(records.diagonal, records.diagonal_sums, energy_exponent_)});
  lookup_ = std::make_shared<const detail::StateIndex>(*basis_);
  move_scale_ = records.moves.empty() ? diagonal.largest : std::max(coupling, largest_move_energy());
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
// Each product is taken in double and the sum over t exactly (exact_sum.hpp),
// then rounded once to the working precision (and once to double for the
// scale). So terms of any size (a field h·ΣSz that is exactly 0 on the
// sector) cost the others no bits. Returns the largest max(|Re|, |Im|) of the double sums and
// whether one of them lies beyond the working precision's range.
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

  // D[i] = Σ_t ⟨s_i|term_t|s_i⟩ exactly, Re and Im
  auto diagonal_element = [&](std::size_t i, detail::ExactSum& re, detail::ExactSum& im) {
    const std::uint64_t s = basis.state(i);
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
      re.add(c.real());
      im.add(c.imag());
    }
  };

  // blocks of rows (row_blocks.hpp): the lowest failing row's error, and a
  // Ctrl-C within a fraction of a millisecond
  const std::exception_ptr error = detail::first_row_error(
      "vantrel::diagonal_pass", dim_, terms.size() + 1,
      [&](std::size_t b, std::size_t lo, std::size_t hi, const auto& stop) {
        double largest = 0;
        bool overflowed = false;
        for (std::size_t i = lo; i < hi; ++i) {
          detail::ExactSum re, im;
          diagonal_element(i, re, im);
          // 2^−e·D[i] in double for the scale, and rounded once to Real from the exact sum
          const std::complex<double> d(re.rounded_to<double>(e), im.rounded_to<double>(e));
          const double m = detail::coupling_magnitude(d);
          largest = std::max(largest, m);
          overflowed = overflowed || m > top;
          rows(i) = KComplex(re.rounded_to<Real>(e), im.rounded_to<Real>(e));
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

}  // namespace vantrel
