// Vector kernels: values against hand-computed sums, conjugation, lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hamiltonian/kokkos_runtime.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel {
namespace {

using C = Kokkos::complex<double>;
using V = VectorViewT<double>;

V make(std::vector<C> values) {
  V v("v", values.size());
  for (std::size_t i = 0; i < values.size(); ++i) v(i) = values[i];
  return v;
}

class VectorKernels : public ::testing::Test {
 protected:
  void SetUp() override { detail::ensure_kokkos_initialized(); }
};

TEST_F(VectorKernels, DotConjugatesItsFirstArgument) {
  const V x = make({{1, 2}, {3, -1}});
  const V y = make({{0, 1}, {2, 2}});
  // conj(1+2i)(i) + conj(3−i)(2+2i) = (2 + i) + (4 + 8i) = 6 + 9i
  EXPECT_EQ(fp64::dot(x, y), C(6, 9));
  const V ix = make({{-2, 1}, {1, 3}});  // i·x
  EXPECT_EQ(fp64::dot(ix, y), C(9, -6));  // −i·dot(x, y)
  const C xx = fp64::dot(x, x);
  EXPECT_EQ(xx, C(15, 0));
  EXPECT_EQ(fp64::dot(V("e", 0), V("e", 0)), C(0, 0));
}

TEST_F(VectorKernels, DotOfALongVectorMatchesTheSerialSum) {
  const std::size_t n = 100003;
  V x("x", n), y("y", n);
  for (std::size_t i = 0; i < n; ++i) { x(i) = C(1, 0); y(i) = C(double(i % 7), 1); }
  double want = 0;
  for (std::size_t i = 0; i < n; ++i) want += double(i % 7);
  EXPECT_EQ(fp64::dot(x, y), C(want, double(n)));
}

// Single precision: the sum of a long vector is taken in double and rounded
// once, on the calling thread and on the team alike (n above the parallel
// threshold), so ⟨x|y⟩ and ‖x‖ after normalize hold to float rounding; summed
// in float the error would grow with n (about 1e-5 here).
TEST_F(VectorKernels, SinglePrecisionSumsHoldToFloatRoundingOnALongVector) {
  using CF = Kokkos::complex<float>;
  const std::size_t n = 300001;
  VectorViewT<float> x("x", n), y("y", n);
  long double xy_re = 0, xx = 0;  // Σ Re conj(x_i)·y_i (about n/2), Σ |x_i|²
  for (std::size_t i = 0; i < n; ++i) {
    x(i) = CF(float(1 + std::sin(0.37 * i)), float(std::cos(1.3 * i)));
    y(i) = CF(float(0.5 + std::cos(0.11 * i)), float(std::sin(2.1 * i)));
    const long double ar = x(i).real(), ai = x(i).imag(), br = y(i).real(), bi = y(i).imag();
    xy_re += ar * br + ai * bi;
    xx += ar * ar + ai * ai;
  }
  const float eps = std::numeric_limits<float>::epsilon();
  EXPECT_NEAR(fp32::dot(x, y).real(), double(xy_re), eps * double(std::abs(xy_re)));
  EXPECT_NEAR(fp32::dot(x, x).real(), double(xx), eps * double(xx));
  fp32::normalize(x);
  long double norm2 = 0;
  for (std::size_t i = 0; i < n; ++i) norm2 += (long double)(x(i).real()) * x(i).real() + (long double)(x(i).imag()) * x(i).imag();
  EXPECT_NEAR(double(std::sqrt(norm2)), 1.0, 4 * eps);
}

TEST_F(VectorKernels, AxpyScalNormalizeZeroFill) {
  V y = make({{1, 1}, {0, 0}, {5, 5}});
  const V x = make({{1, 0}, {0, 1}});  // shorter: only two entries of y change
  fp64::axpy(C(0, 2), x, y);
  EXPECT_EQ(y(0), C(1, 3));
  EXPECT_EQ(y(1), C(-2, 0));
  EXPECT_EQ(y(2), C(5, 5));

  V s = make({{1, 2}});
  fp64::scal(C(0, 1), s);  // a + ib → −b + ia
  EXPECT_EQ(s(0), C(-2, 1));

  V n = make({{2, 0}, {0, 0}, {0, 0}, {0, 0}});
  V m = make({{0, 2}, {2, 0}, {0, 0}, {0, 0}});
  fp64::normalize(n);
  EXPECT_EQ(n(0), C(1, 0));
  fp64::normalize(m);
  EXPECT_NEAR(fp64::dot(m, m).real(), 1.0, 1e-15);

  V z = make({{0, 0}, {0, 0}});
  fp64::normalize(z);
  EXPECT_EQ(z(0), C(0, 0));
  fp64::zero_fill(m);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m(i), C(0, 0));
  V empty;
  fp64::zero_fill(empty);
  fp64::normalize(empty);
}

}  // namespace
}  // namespace vantrel
