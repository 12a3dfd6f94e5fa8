// Fused kernels give bitwise the results of the plain kernel sequences they
// replace, on short vectors (calling thread) and long ones (thread team).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "random_vectors.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "linalg/fused_kernels.hpp"

namespace vantrel {
namespace {

using C = Kokkos::complex<double>;
using V = VectorViewT<double>;

template <class Real>
bool same_bits(const VectorViewT<Real>& a, const VectorViewT<Real>& b) {
  // An empty view has no data pointer, and memcmp must not be handed a null one.
  return a.extent(0) == b.extent(0) &&
         (a.extent(0) == 0 || std::memcmp(a.data(), b.data(), a.extent(0) * sizeof(Kokkos::complex<Real>)) == 0);
}

template <class Real>
bool same_bits(Kokkos::complex<Real> a, Kokkos::complex<Real> b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each case in both precisions: single precision sums in double
// (linalg/accumulator.hpp) in every kernel alike.
class FusedKernels : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { detail::ensure_kokkos_initialized(); }
};

template <class Real>
void expect_multi_dot_and_axpy_dot_equal_the_plain_kernels(std::size_t n) {
  using K = Kokkos::complex<Real>;
  using W = VectorViewT<Real>;
  const W x = random_vector<Real>(n, 1);
  std::vector<W> ys;
  std::vector<const W*> yp;
  for (unsigned i = 0; i < 13; ++i) ys.push_back(random_vector<Real>(n, 20 + i));
  for (const W& y : ys) yp.push_back(&y);
  std::vector<K> dots;
  kernels::multi_dot(x, yp, dots);
  ASSERT_EQ(dots.size(), ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_TRUE(same_bits(dots[i], kernels::dot(x, ys[i]))) << i;

  const K alpha(0.25, -1.5);
  for (bool onto_itself : {false, true}) {
    W t = random_vector<Real>(n, 7), t_plain = random_vector<Real>(n, 7);
    const K fused = kernels::axpy_dot(alpha, x, t, onto_itself ? t : ys[0]);
    kernels::axpy(alpha, x, t_plain);
    EXPECT_TRUE(same_bits(t, t_plain));
    EXPECT_TRUE(same_bits(fused, kernels::dot(onto_itself ? t_plain : ys[0], t_plain)));
  }
}

TEST_P(FusedKernels, MultiDotAndAxpyDotEqualThePlainKernels) {
  expect_multi_dot_and_axpy_dot_equal_the_plain_kernels<double>(GetParam());
  expect_multi_dot_and_axpy_dot_equal_the_plain_kernels<float>(GetParam());
}

template <class Real>
void expect_axpy_multi_dot_equals_axpys_then_dots(std::size_t n) {
  using K = Kokkos::complex<Real>;
  using W = VectorViewT<Real>;
  const W b = random_vector<Real>(n, 2), z = random_vector<Real>(n, 3);
  std::vector<W> ts, plain;
  std::vector<W*> tp;
  std::vector<K> alphas;
  for (unsigned p = 0; p < 11; ++p) {  // more than one group of outputs
    ts.push_back(random_vector<Real>(n, 40 + p));
    plain.push_back(random_vector<Real>(n, 40 + p));
    alphas.push_back(K(Real(0.5) - Real(p), Real(0.25) * Real(p)));
  }
  for (W& t : ts) tp.push_back(&t);
  std::vector<K> dots;
  kernels::axpy_multi_dot(alphas, b, tp, z, dots);
  for (std::size_t p = 0; p < ts.size(); ++p) {
    kernels::axpy(alphas[p], b, plain[p]);
    EXPECT_TRUE(same_bits(ts[p], plain[p])) << p;
    EXPECT_TRUE(same_bits(dots[p], kernels::dot(z, plain[p]))) << p;
  }
}

TEST_P(FusedKernels, AxpyMultiDotEqualsAxpysThenDots) {
  expect_axpy_multi_dot_equals_axpys_then_dots<double>(GetParam());
  expect_axpy_multi_dot_equals_axpys_then_dots<float>(GetParam());
}

template <class Real>
void expect_two_axpys_then_dot_and_scaled_copy_equal_the_plain_kernels(std::size_t n) {
  using K = Kokkos::complex<Real>;
  using W = VectorViewT<Real>;
  const W x = random_vector<Real>(n, 1), y = random_vector<Real>(n, 2), z = random_vector<Real>(n, 3);
  const K alpha(0.25, -1.5), gamma(-0.7, 0.125);
  for (bool onto_itself : {false, true}) {
    W t = random_vector<Real>(n, 7), t_plain = random_vector<Real>(n, 7);
    const K fused = kernels::axpy_axpy_dot(alpha, x, gamma, y, t, onto_itself ? t : z);
    kernels::axpy(alpha, x, t_plain);
    kernels::axpy(gamma, y, t_plain);
    EXPECT_TRUE(same_bits(t, t_plain));
    EXPECT_TRUE(same_bits(fused, kernels::dot(onto_itself ? t_plain : z, t_plain)));
  }
  W s = random_vector<Real>(n, 8), s_plain = random_vector<Real>(n, 8), copy("copy", n);
  kernels::scal_copy(alpha, s, copy);
  kernels::scal(alpha, s_plain);
  EXPECT_TRUE(same_bits(s, s_plain));
  EXPECT_TRUE(same_bits(copy, s_plain));
}

TEST_P(FusedKernels, TwoAxpysThenDotAndScaledCopyEqualThePlainKernels) {
  expect_two_axpys_then_dot_and_scaled_copy_equal_the_plain_kernels<double>(GetParam());
  expect_two_axpys_then_dot_and_scaled_copy_equal_the_plain_kernels<float>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lengths, FusedKernels, ::testing::Values(0, 5, 1000, 300001));

// Groups of dots in vector lanes, on the thread team when there are many,
// one dot fused with an axpy, and combinations:
// NaN, infinities, signed zeros and overflowing products in the data, an
// odd length and a last group that is not full; each output must be the
// plain dot (after the plain axpy) bit for bit. Only which NaN comes out of
// an operation on two NaNs is left open (IEEE does not fix it; the
// compiler's operand order picks it in the plain code too).
bool same_value(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}
bool same_value(C a, C b) { return same_value(a.real(), b.real()) && same_value(a.imag(), b.imag()); }
bool same_values(const V& a, const V& b) {
  for (std::size_t i = 0; i < a.extent(0); ++i)
    if (!same_value(a(i), b(i))) return false;
  return a.extent(0) == b.extent(0);
}

TEST(VectorLanes, SameBitsAsThePlainKernelsOnSpecialValues) {
  detail::ensure_kokkos_initialized();
  const std::size_t n = 3001;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const C specials[] = {C(nan, 1), C(-0.0, 0.0), C(inf, -2), C(1e300, -1e300), C(0.0, -0.0), C(-inf, nan)};
  auto with_specials = [&](unsigned seed) {
    V v = random_vector(n, seed);
    for (std::size_t k = 0; k < std::size(specials); ++k) v((seed * 7 + k * 409) % n) = specials[k];
    return v;
  };
  const V x = with_specials(1), b = with_specials(2), z = with_specials(3);
  std::vector<V> ys, ts, plain;
  std::vector<const V*> yp;
  std::vector<V*> tp;
  std::vector<C> alphas;
  for (unsigned i = 0; i < 37; ++i) {
    ys.push_back(with_specials(10 + i));
    ts.push_back(with_specials(60 + i));
    plain.push_back(with_specials(60 + i));
    alphas.push_back(i % 5 == 0 ? C(1e300, -0.0) : C(0.5 - i, 0.25 * i));
  }
  for (const V& y : ys) yp.push_back(&y);
  for (V& t : ts) tp.push_back(&t);
  std::vector<C> dots;
  kernels::multi_dot(x, yp, dots);
  for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_TRUE(same_value(dots[i], kernels::dot(x, ys[i]))) << i;
  kernels::axpy_multi_dot(alphas, b, tp, z, dots);
  for (std::size_t p = 0; p < ts.size(); ++p) {
    kernels::axpy(alphas[p], b, plain[p]);
    EXPECT_TRUE(same_values(ts[p], plain[p])) << p;
    EXPECT_TRUE(same_value(dots[p], kernels::dot(z, plain[p]))) << p;
  }
  for (bool onto_itself : {false, true}) {  // one dot, its products in vector lanes
    V t = with_specials(7), t_plain = with_specials(7);
    const C fused = kernels::axpy_dot(alphas[0], x, t, onto_itself ? t : z);
    kernels::axpy(alphas[0], x, t_plain);
    EXPECT_TRUE(same_values(t, t_plain));
    EXPECT_TRUE(same_value(fused, kernels::dot(onto_itself ? t_plain : z, t_plain)));
  }
}

}  // namespace
}  // namespace vantrel
