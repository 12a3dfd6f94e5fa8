// Register-blocked block algebra: block_combine and block_products against
// sums formed in long double, at lengths that leave partial groups and
// slices, with output counts that reach every remainder path, in both
// precisions; and the same bits on every instruction set this processor runs
// and for any number of outputs taken together.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "random_vectors.hpp"
#include "base/instruction_set.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "linalg/strip_kernels.hpp"

namespace vantrel {
namespace {

using LD = std::complex<long double>;

// Widens one element to long double complex so reference sums are formed at higher precision.
template <class Real>
LD at(const VectorViewT<Real>& v, std::size_t i) {
  return LD(v(i).real(), v(i).imag());
}

// Real only tags the case list with a precision; the fields are the vector length, the number of
// inputs and the number of outputs.
template <class Real>
struct Case {
  std::size_t n, n_terms, n_out;
};

template <class Real>
void check_combine_and_products(std::size_t n, std::size_t n_terms, std::size_t n_out) {
  using C = Kokkos::complex<Real>;
  // Tolerances below scale with the machine epsilon of the precision being tested.
  const long double eps = std::numeric_limits<Real>::epsilon();
  std::vector<VectorViewT<Real>> xs, outs, added;
  // Seeds i, 100+p and 200+p keep inputs, overwritten outputs and accumulated outputs distinct
  // from one another.
  for (std::size_t i = 0; i < n_terms; ++i) xs.push_back(random_vector<Real>(n, unsigned(i)));
  for (std::size_t p = 0; p < n_out; ++p) {
    // Outputs start as random data, so a kernel that added instead of overwriting would fail the
    // check.
    outs.push_back(random_vector<Real>(n, unsigned(100 + p)));  // overwritten
    added.push_back(random_vector<Real>(n, unsigned(200 + p)));  // added to
  }
  // Copies of the accumulated outputs are filled element by element, so they keep the values from
  // before block_combine runs.
  std::vector<VectorViewT<Real>> before;
  for (auto& a : added) {
    before.emplace_back("copy", n);
    for (std::size_t e = 0; e < n; ++e) before.back()(e) = a(e);
  }
  std::vector<std::vector<C>> coeffs(n_out);
  for (std::size_t p = 0; p < n_out; ++p)
    for (std::size_t i = 0; i < n_terms; ++i) coeffs[p].push_back(C(Real(0.1 * p - 0.3 * i), Real(1.0 / (1 + i + p))));
  std::vector<const VectorViewT<Real>*> xp;
  for (auto& x : xs) xp.push_back(&x);
  std::vector<VectorViewT<Real>*> op, ap;
  for (auto& o : outs) op.push_back(&o);
  for (auto& a : added) ap.push_back(&a);
  // The <false> call writes out_p = Σ_i c_pi·x_i; the <true> call adds the same sums onto `added`.
  kernels::block_combine<false, Real>(coeffs, xp, op);
  kernels::block_combine<true, Real>(coeffs, xp, ap);
  for (std::size_t p = 0; p < n_out; ++p)
    for (std::size_t e = 0; e < n; ++e) {
      LD want = 0;
      long double scale = 0;
      for (std::size_t i = 0; i < n_terms; ++i) {
        const LD c(coeffs[p][i].real(), coeffs[p][i].imag());
        want += c * at(xs[i], e);
        scale += std::abs(c) * std::abs(at(xs[i], e));
      }
      // The bound grows with Σ|c|·|x|, so cancelling sums still get room; the +1 gives a floor
      // when every term is tiny.
      ASSERT_LE(std::abs(at(outs[p], e) - want), 4 * eps * (scale + 1)) << "output " << p << " element " << e;
      ASSERT_LE(std::abs(at(added[p], e) - (want + at(before[p], e))), 4 * eps * (scale + 1 + std::abs(at(before[p], e))))
          << "added output " << p << " element " << e;
    }

  // ⟨x_a|out_b⟩ for every pair
  std::vector<const C*> left, right;
  // Raw data pointers: block_products forms ⟨x_a|out_b⟩ as conj(x)·out over n entries.
  for (auto& x : xs) left.push_back(x.data());
  for (auto& o : outs) right.push_back(o.data());
  // Results are laid out row-major as n_terms × n_out, entry a·n_out + b, and are double complex
  // for both precisions.
  std::vector<std::complex<double>> got(n_terms * n_out);
  kernels::block_products<Real>(left, right, n, got.data(), n_out);
  for (std::size_t a = 0; a < n_terms; ++a)
    for (std::size_t b = 0; b < n_out; ++b) {
      LD want = 0;
      long double scale = 0;
      for (std::size_t e = 0; e < n; ++e) {
        want += std::conj(at(xs[a], e)) * at(outs[b], e);
        scale += std::abs(at(xs[a], e)) * std::abs(at(outs[b], e));
      }
      const LD g(got[a * n_out + b].real(), got[a * n_out + b].imag());
      // The error bound scales with √n times Σ|x||out|; the 1e-30 term keeps n = 0, where every
      // sum is zero, from demanding a negative error.
      EXPECT_LE(std::abs(g - want), 2 * eps * std::sqrt(static_cast<long double>(n)) * scale + 1e-30L) << a << ", " << b;
    }
}

// Kokkos is initialised before any test creates a view.
class StripKernels : public ::testing::Test {
 protected:
  void SetUp() override { detail::ensure_kokkos_initialized(); }
};

// Lengths: empty, shorter than a register group, one group and a bit, past a
// product slice, past a combination's work item; outputs: one, a group, a
// group and a remainder of each size the remainder paths take.
TEST_F(StripKernels, MatchLongDoubleSums) {
  // Lengths and output counts from the comment above, e.g. 13 outputs, 4097 elements; each case
  // runs in both precisions.
  const std::vector<Case<double>> cases = {{0, 3, 2}, {3, 5, 1}, {5, 2, 9}, {4097, 7, 13}, {20001, 70, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " terms=" << c.n_terms << " outputs=" << c.n_out);
    check_combine_and_products<double>(c.n, c.n_terms, c.n_out);
    check_combine_and_products<float>(c.n, c.n_terms, c.n_out);
  }
}

// The requirement is bitwise identity, not closeness: every instruction set and both groupings of
// outputs must give the same bytes as the plain reference.
TEST_F(StripKernels, SameBitsOnEveryInstructionSetAndForAnyGroupingOfOutputs) {
  using C = Kokkos::complex<double>;
  const std::size_t n = 9001, n_terms = 23, n_out = 11;
  std::vector<VectorViewT<double>> xs;
  std::vector<const VectorViewT<double>*> xp;
  std::vector<const C*> left;
  for (std::size_t i = 0; i < n_terms; ++i) xs.push_back(random_vector<double>(n, unsigned(i)));
  for (auto& x : xs) {
    xp.push_back(&x);
    left.push_back(x.data());
  }
  std::vector<std::vector<C>> coeffs(n_out);
  for (std::size_t p = 0; p < n_out; ++p)
    for (std::size_t i = 0; i < n_terms; ++i) coeffs[p].push_back(C(std::sin(1.0 + p + 3.0 * i), std::cos(2.0 * p - i)));
  // One run per set: all outputs at once, then each output alone.
  auto run = [&](bool together) {
    std::vector<VectorViewT<double>> outs;
    for (std::size_t p = 0; p < n_out; ++p) outs.emplace_back("o", n);
    if (together) {
      std::vector<VectorViewT<double>*> op;
      for (auto& o : outs) op.push_back(&o);
      kernels::block_combine<false, double>(coeffs, xp, op);
    } else {
      // One output at a time: each call gets a single coefficient row and a single output.
      for (std::size_t p = 0; p < n_out; ++p) kernels::block_combine<false, double>({coeffs[p]}, xp, {&outs[p]});
    }
    std::vector<const C*> right;
    for (auto& o : outs) right.push_back(o.data());
    std::vector<C> products(n_terms * n_out);
    kernels::block_products<double>(left, right, n, products.data(), n_out);
    std::vector<C> all(products);
    for (auto& o : outs) all.insert(all.end(), o.data(), o.data() + n);
    return all;
  };
  // The reference comes from the plain instruction set with all outputs combined in one call.
  const std::vector<C> reference = [&] {
    detail::ScopedInstructionSet plain(detail::InstructionSet::Plain);
    return run(true);
  }();
  for (const auto set : {detail::InstructionSet::Plain, detail::InstructionSet::Avx2, detail::InstructionSet::Avx512}) {
    // Instruction sets this processor cannot run are skipped rather than failed.
    if (!detail::runs_instruction_set(set)) continue;
    detail::ScopedInstructionSet scoped(set);
    for (bool together : {true, false}) {
      const std::vector<C> got = run(together);
      // Byte comparison, so any difference in rounding order, even in the last bit, fails the
      // test.
      EXPECT_EQ(std::memcmp(got.data(), reference.data(), got.size() * sizeof(C)), 0)
          << detail::instruction_set_name(set) << (together ? ", outputs together" : ", outputs one by one");
    }
  }
}

}  // namespace
}  // namespace vantrel
