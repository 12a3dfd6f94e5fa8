#include "hamiltonian/hermiticity_test.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/interrupt.hpp"
#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/instruction.hpp"
#include "hamiltonian/term_text.hpp"

namespace vantrel::detail {

namespace {

using Complex = std::complex<double>;

// Compensated (Neumaier) sum of complex terms: the error stays near 2ε of the
// sum of magnitudes whatever the number of terms.
class CompensatedSum {
 public:
  void add(Complex x) {
    add_part(re_, re_carry_, x.real());
    add_part(im_, im_carry_, x.imag());
  }
  Complex value() const { return {re_ + re_carry_, im_ + im_carry_}; }

 private:
  static void add_part(double& sum, double& carry, double x) {
    const double t = sum + x;
    carry += std::abs(sum) >= std::abs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  double re_ = 0, im_ = 0, re_carry_ = 0, im_carry_ = 0;
};

constexpr std::size_t kBlock = 4096;

// Runs block(b) for b in [0, n_blocks) on the OpenMP threads, a pending
// Ctrl-C asked on the calling thread before each block it takes (and once
// before all): a pass over 4·10⁷ entries takes a second, a block of 4096
// some microseconds (base/interrupt.hpp). A pass of fewer than
// kEntriesPerCheck entries does not ask.
template <class Block>
void for_each_block(std::size_t n_blocks, const Block& block) {
  using Blocks = Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>;
  if (n_blocks * kBlock < kEntriesPerCheck) {
    Kokkos::parallel_for("vantrel::hermiticity_loop", Blocks(0, n_blocks).set_chunk_size(1), [&](Index b) { block(b); });
    return;
  }
  InterruptPoller interrupt;
  if (interrupt.poll()) interrupt.rethrow_if_stopped();
  Kokkos::parallel_for(
      "vantrel::hermiticity_loop",
      Blocks(0, n_blocks).set_chunk_size(1),
      [&](Index b) {
        if (!interrupt.poll()) block(b);
      });
  interrupt.rethrow_if_stopped();
}

// Runs body(i) for i in [0, n) on the OpenMP threads, in blocks of kBlock.
template <class Body>
void for_each_index(std::size_t n, const Body& body) {
  for_each_block((n + kBlock - 1) / kBlock, [&](std::size_t b) {
    for (std::size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) body(i);
  });
}

// Σ_i conj(a_i)·b_i in double, each factor scaled by its power of two. Fixed
// blocks are summed in parallel and their sums added in block order, so the
// result does not depend on the number of threads.
template <class RealA, class RealB>
Complex scaled_dot(const VectorViewT<RealA>& a, double a_scale, const VectorViewT<RealB>& b, double b_scale) {
  constexpr std::size_t block = kBlock;
  const std::size_t n = a.extent(0), n_blocks = (n + block - 1) / block;
  std::vector<Complex> partial(n_blocks);
  Complex* out = partial.data();
  for_each_block(n_blocks, [=](std::size_t k) {
    CompensatedSum sum;
    for (std::size_t i = k * block; i < std::min(n, (k + 1) * block); ++i) {
      const Complex x(a(i).real(), a(i).imag()), y(b(i).real(), b(i).imag());
      sum.add(std::conj(x * a_scale) * (y * b_scale));
    }
    out[k] = sum.value();
  });
  CompensatedSum total;
  for (const Complex& p : partial) total.add(p);
  return total.value();
}

// Uniform in [−1, 1) from the 64-bit word i of a fixed stream (splitmix64):
// any entry is found without the others, so y is filled in parallel and is
// the same on every back-end and thread count.
double stream_uniform(std::uint64_t i) {
  std::uint64_t x = 0x5eed4e417c310001ULL + (i + 1) * 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return std::ldexp(static_cast<double>(x >> 11), -52) - 1.0;  // (x >> 11)·2^−53·2 − 1
}

std::string three_digits(double x) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::general, 3).ptr;
  return std::string(text.data(), end);
}

// The compiled records of every term, in operator-sum order.
struct TermRecords {
  std::vector<std::vector<Instruction>> of_term;
};

// The compiled records of every term, in operator-sum order; none for a term
// that does not act on the basis.
template <class Real, class ExecSpace>
TermRecords compile_all(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  TermRecords records;
  for_each_compiled_term(
      *H.site(), H.ops().terms(), [&H](std::size_t t) { return H.term_acts(t); },
      [&records](std::size_t, std::vector<Instruction> term) { records.of_term.push_back(std::move(term)); });
  return records;
}

// T: the number of terms that act on the basis.
double acting_term_count(const TermRecords& records) {
  return static_cast<double>(std::count_if(records.of_term.begin(), records.of_term.end(),
                                           [](const std::vector<Instruction>& term) { return !term.empty(); }));
}

// B = Σ_t max_k |c_{t,k}| ≥ ‖|H|‖₂.
double absolute_bound(const TermRecords& records) {
  double B = 0;
  for (const auto& term : records.of_term) {
    double largest = 0;
    for (const Instruction& ins : term) largest = std::max(largest, std::abs(ins.coeff));
    B += largest;
  }
  return B;
}

// The first term with a non-real diagonal record.
std::optional<std::string> term_with_complex_diagonal(const OpSum& ops, const TermRecords& records) {
  for (std::size_t t = 0; t < records.of_term.size(); ++t)
    for (const Instruction& ins : records.of_term[t])
      if (ins.flip == 0 && ins.coeff.imag() != 0.0)
        return term_text(ops.terms()[t], t) + " has non-real diagonal elements";
  return std::nullopt;
}

// A record takes the columns o with (o AND mask) = value to the rows
// s = o XOR flip, i.e. (s AND mask) = value XOR (flip AND mask). Its Hermitian
// partner must take some of those rows back: a record with the same flip
// whose columns meet them. The first term with a record that no record meets
// (its own included) has no conjugate at all.
std::optional<std::string> term_without_partner(const OpSum& ops, const TermRecords& records) {
  std::vector<const Instruction*> all;
  for (const auto& term : records.of_term)
    for (const Instruction& ins : term)
      if (ins.flip != 0) all.push_back(&ins);
  std::size_t tests_since_check = 0;  // all.size() record pairs per record: checked every 2^20 pairs
  for (std::size_t t = 0; t < records.of_term.size(); ++t)
    for (const Instruction& ins : records.of_term[t]) {
      if (ins.flip == 0) continue;
      if ((tests_since_check += all.size()) >= (std::size_t(1) << 20)) {
        tests_since_check = 0;
        check_interrupt();
      }
      const std::uint64_t rows = ins.value ^ (ins.flip & ins.mask);
      const bool met = std::any_of(all.begin(), all.end(), [&](const Instruction* other) {
        return other->flip == ins.flip && ((rows ^ other->value) & ins.mask & other->mask) == 0;
      });
      if (!met)
        return term_text(ops.terms()[t], t) + " has no Hermitian conjugate among the terms (add its h.c.)";
    }
  return term_with_complex_diagonal(ops, records);
}

// Single precision sums the diagonal in float: row i adds fl(2^−k·Im h_t(i))
// over the terms, nonzero for at most the T_im terms with a non-real diagonal
// record, so for a Hermitian H (Σ_t Im h_t(i) = 0)
//   |Im D_u[i]| ≤ (T_im + 1)·ε·A,  A = Σ_t max_k 2^−k·|Im c_{t,k}| (records with flip = 0),
// twice the recursive-summation bound T_im·(ε/2)·A. Without a non-real
// diagonal record A = 0 and the test is exact. Returns why not, or nothing.
template <class ExecSpace>
std::optional<std::string> complex_diagonal_failure(const MatrixFreeHamiltonianT<float, ExecSpace>& H,
                                                    const OpSum& ops, const TermRecords& records) {
  double A = 0, T_im = 0;
  for (const auto& term : records.of_term) {
    double largest = 0;
    for (const Instruction& ins : term)
      if (ins.flip == 0) largest = std::max(largest, std::abs(ins.coeff.imag()));
    A += largest;
    T_im += largest > 0 ? 1 : 0;
  }
  const int k = H.energy_exponent();
  const double allowed = (T_im + 1) * std::numeric_limits<float>::epsilon() * std::ldexp(A, -k);
  const VectorViewT<float> D_u = H.in_energy_unit().diagonal();  // 2^−k·D as the kernel holds it
  constexpr std::size_t block = kBlock;
  const std::size_t n = D_u.extent(0), n_blocks = (n + block - 1) / block;
  std::vector<double> partial(n_blocks);
  double* out = partial.data();
  for_each_block(n_blocks, [=](std::size_t b) {  // max |Im D_u[i]| over block b
    double largest = 0;
    for (std::size_t i = b * block; i < std::min(n, (b + 1) * block); ++i)
      largest = std::max(largest, static_cast<double>(std::abs(D_u(i).imag())));
    out[b] = largest;
  });
  const double largest = partial.empty() ? 0.0 : *std::max_element(partial.begin(), partial.end());
  if (!(largest > allowed)) return std::nullopt;
  std::string why = "a diagonal element has imaginary part " + three_digits(std::ldexp(largest, k)) +
                    ", while the rounding of its sum allows at most " + three_digits(std::ldexp(allowed, k));
  if (const auto culprit = term_with_complex_diagonal(ops, records)) why += "; " + *culprit;
  return why;
}

// A single-precision H as the product test uses it in double arithmetic
// (MatrixFreeHamiltonianT::apply_in_double): no copy of H's arrays.
template <class ExecSpace>
struct AppliedInDouble {
  const MatrixFreeHamiltonianT<float, ExecSpace>& H;
  std::size_t dimension() const { return H.dimension(); }
  const OpSum& ops() const { return H.ops(); }
  template <class RealX>
  void apply(const VectorViewT<RealX>& x, VectorViewT<double>& y) const {
    H.apply_in_double(x.data(), y.data());
  }
};

// δ from two products with H (the header's test) in the arithmetic of Real,
// for H of dimension > 0 with the compiled records of its terms; y is held in
// the precision of H's own vectors, YReal (any y serves the test).
template <class Real, class YReal, class Hamiltonian>
std::optional<std::string> product_test(const Hamiltonian& H, const TermRecords& records) {
  using View = VectorViewT<Real>;
  using KC = Kokkos::complex<Real>;
  using YC = Kokkos::complex<YReal>;
  const std::size_t dim = H.dimension();
  const double B = absolute_bound(records);
  if (!(B > 0) || !std::isfinite(B)) return std::nullopt;  // H = 0, or coefficients that are not numbers
  const int e = std::ilogb(B);
  const double down = std::ldexp(1.0, -e);  // 2^−e: B·2^−e ∈ [1, 2)

  // y: parts uniform in [−1, 1) from a fixed stream, then divided by its norm.
  // Every entry of y, z and w is written before it is read (the products
  // write every row), so none is filled first: the pages are touched by the
  // polled passes below, not by an unpolled fill.
  VectorViewT<YReal> y(Kokkos::view_alloc(Kokkos::WithoutInitializing, "vantrel::hermiticity_y"), dim);
  View z(Kokkos::view_alloc(Kokkos::WithoutInitializing, "vantrel::hermiticity_z"), dim),
      w(Kokkos::view_alloc(Kokkos::WithoutInitializing, "vantrel::hermiticity_w"), dim);
  for_each_index(dim, [=](std::size_t i) {
    y(i) = YC(static_cast<YReal>(stream_uniform(2 * i)), static_cast<YReal>(stream_uniform(2 * i + 1)));
  });
  const double inv_norm = 1.0 / std::sqrt(scaled_dot(y, 1.0, y, 1.0).real());
  for_each_index(dim, [=](std::size_t i) {
    y(i) = YC(static_cast<YReal>(y(i).real() * inv_norm), static_cast<YReal>(y(i).imag() * inv_norm));
  });

  H.apply(y, z);  // z = H·y
  for_each_index(dim, [=](std::size_t i) {  // z ← 2^−e·z, exact
    z(i) = KC(static_cast<Real>(z(i).real() * down), static_cast<Real>(z(i).imag() * down));
  });
  H.apply(z, w);  // w = H·z (one factor 2^−e inside z)

  const double z_norm2 = scaled_dot(z, 1.0, z, 1.0).real();
  const Complex delta = scaled_dot(y, 1.0, w, down) - z_norm2;  // δ·2^−2e
  const double scale = B * down * std::sqrt(z_norm2);  // B·‖z‖·‖y‖·2^−2e, ‖y‖ = 1 up to rounding
  const double eps = std::numeric_limits<Real>::epsilon();
  const double terms = acting_term_count(records);
  const double bound = (8.0 * (terms + 2.0) * eps + 8.0 * std::numeric_limits<double>::epsilon()) * scale;
  if (!(std::abs(delta) > bound)) return std::nullopt;  // a NaN δ is not taken for a mismatch

  std::string why = "for a fixed random unit vector y, |<y, H(Hy)> - <Hy, Hy>| = " +
                    three_digits(std::abs(delta) / scale) + " B ||Hy|| (B = " + three_digits(B) +
                    ", the sum of the terms' largest elements, bounds ||H||), while rounding allows at most " +
                    three_digits(bound / scale) + " B ||Hy||";
  if (const auto culprit = term_without_partner(H.ops(), records)) why += "; " + *culprit;
  return why;
}

}  // namespace

template <class Real, class ExecSpace>
std::optional<std::string> hermiticity_failure(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  if (H.dimension() == 0) return std::nullopt;
  const TermRecords records = compile_all(H);
  if constexpr (std::is_same_v<Real, float>) {
    // δ in float arithmetic sees an anti-Hermitian part only far above the
    // float rounding of H (δ is of second order in it). So the off-diagonal
    // part is tested in double, on the same records compiled in double, and
    // the imaginary parts of the float diagonal against their own rounding:
    // single precision refuses what double refuses.
    if (auto why = complex_diagonal_failure(H, H.ops(), records)) return why;
    return product_test<double, float>(AppliedInDouble<ExecSpace>{H}, records);
  } else {
    return product_test<Real, Real>(H, records);
  }
}

#define VANTREL_INSTANTIATE(R, E) \
  template std::optional<std::string> hermiticity_failure<R, E>(const MatrixFreeHamiltonianT<R, E>&);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
