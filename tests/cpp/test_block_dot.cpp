// The inner-product matrix kernel: the chunked order against sums in double
// precision, across slice and run boundaries, with a leading dimension and in
// both precisions; the AsDot order and the due axpy bitwise against the plain
// kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "hamiltonian/kokkos_runtime.hpp"
#include "linalg/block_dot.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel {
namespace {

template <class Real>
std::vector<VectorViewT<Real>> random_vectors(std::size_t n, std::size_t D, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<VectorViewT<Real>> vs;
  for (std::size_t a = 0; a < n; ++a) {
    VectorViewT<Real> v("v", D);
    for (std::size_t i = 0; i < D; ++i) v(i) = Kokkos::complex<Real>(Real(u(rng)), Real(u(rng)));
    vs.push_back(v);
  }
  return vs;
}

// Against sums in double precision of the same products. A blocked sum adds
// each product on a path of at most 128 roundings (lanes over a sub-block, the
// lanes, the sub-blocks of a chunk, the chunks), so its error is below
// 128·ε·Σ|x_i||y_i|; a missing or repeated element would be far above that.
template <class Real>
void check_against_double_sums(std::size_t D, std::size_t nl, std::size_t nr) {
  SCOPED_TRACE(D);
  const auto left = random_vectors<Real>(nl, D, 1 + D), right = random_vectors<Real>(nr, D, 2 + D);
  const std::size_t ld = nr + 2;  // columns nr, nr+1 of each row must stay untouched
  std::vector<std::complex<Real>> out(nl * ld, std::complex<Real>(7, 7));
  kernels::block_dot(kernels::DotOrder::Chunked, left, right, out.data(), ld);
  for (std::size_t a = 0; a < nl; ++a) {
    for (std::size_t b = 0; b < nr; ++b) {
      std::complex<double> ref = 0;
      double magnitude = 0;
      for (std::size_t i = 0; i < D; ++i) {
        const std::complex<double> x(left[a](i).real(), left[a](i).imag()), y(right[b](i).real(), right[b](i).imag());
        ref += std::conj(x) * y;
        magnitude += std::abs(x) * std::abs(y);
      }
      const double bound = 128 * std::numeric_limits<Real>::epsilon() * magnitude;
      EXPECT_NEAR(out[a * ld + b].real(), ref.real(), bound) << a << "," << b;
      EXPECT_NEAR(out[a * ld + b].imag(), ref.imag(), bound) << a << "," << b;
    }
    EXPECT_EQ(out[a * ld + nr], std::complex<Real>(7, 7));
    EXPECT_EQ(out[a * ld + nr + 1], std::complex<Real>(7, 7));
  }
}

TEST(BlockDot, MatchesDoublePrecisionSumsAcrossBlockBoundaries) {
  // lengths: below one lane group, sub-block and chunk edges, several chunks;
  // 6 right vectors: one tile of four plus two single columns
  for (std::size_t D : {1u, 3u, 127u, 129u, 4096u, 4097u, 10001u}) {
    check_against_double_sums<double>(D, 3, 6);
    check_against_double_sums<float>(D, 2, 5);
  }
}

TEST(BlockDot, ConvenienceFormIsRowMajorAndEmptyListsGiveNothing) {
  const auto left = random_vectors<double>(2, 50, 3), right = random_vectors<double>(3, 50, 4);
  const auto m = kernels::block_dot(kernels::DotOrder::Chunked, left, right);
  ASSERT_EQ(m.size(), 6u);
  const auto ref = kernels::dot(left[1], right[2]);
  EXPECT_NEAR(std::abs(m[1 * 3 + 2] - std::complex<double>(ref.real(), ref.imag())), 0, 1e-13);
  EXPECT_TRUE(kernels::block_dot(kernels::DotOrder::Chunked, left, std::vector<VectorViewT<double>>{}).empty());
  EXPECT_TRUE(kernels::block_dot(kernels::DotOrder::Chunked, std::vector<VectorViewT<double>>{}, right).empty());
}

TEST(BlockDot, UnequalLengthsAreRejected) {
  const auto left = random_vectors<double>(1, 10, 3), right = random_vectors<double>(2, 11, 4);
  EXPECT_THROW(kernels::block_dot(kernels::DotOrder::Chunked, left, right), std::invalid_argument);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(CopyVectorToView, CopiesAHostRunAndRefusesAnotherLength) {
  const std::vector<std::complex<double>> src = {{1, 2}, {3, -4}, {0, 5}};
  VectorViewT<double> v("v", 3);
  fp64::copy_vector_to_view(src.data(), src.data() + src.size(), v);
  EXPECT_EQ(kernels::view_to_vector(v), src);
  VectorViewT<double> shorter("v", 2);
  EXPECT_THROW(fp64::copy_vector_to_view(src.data(), src.data() + src.size(), shorter), std::runtime_error);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

bool same_bits(Kokkos::complex<double> a, Kokkos::complex<double> b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The AsDot order gives every entry bitwise as dot gives it, for several left
// vectors and a right list spanning a full group of eight and a partial one;
// with the axpy due on the right vectors, each is updated bitwise as axpy
// does and the entries are the dots with the updated vectors. Lengths: empty,
// short, and long enough for the thread team's partition of dot.
class InnerProductsAsDot : public ::testing::TestWithParam<std::size_t> {};

TEST_P(InnerProductsAsDot, EveryEntryIsDotAfterTheDueAxpy) {
  using C = Kokkos::complex<double>;
  const std::size_t n = GetParam(), nl = 3, nr = 11, ld = nr + 1;
  detail::ensure_kokkos_initialized();
  const auto left = random_vectors<double>(nl, n, 5), u = random_vectors<double>(1, n, 6);
  auto right = random_vectors<double>(nr, n, 7), plain = random_vectors<double>(nr, n, 7);
  std::vector<const C*> lp, rp;
  std::vector<C*> wp;
  std::vector<C> alpha;
  for (const auto& v : left) lp.push_back(v.data());
  for (auto& v : right) {
    rp.push_back(v.data());
    wp.push_back(v.data());
    alpha.push_back(C(0.5 - double(wp.size()), 0.25 * double(wp.size())));
  }
  for (bool update : {false, true}) {
    SCOPED_TRACE(update);
    std::vector<C> out(nl * ld, C(7, 7));
    if (update) {
      const kernels::ColumnAxpy<C> due{alpha.data(), u[0].data()};
      kernels::inner_products(kernels::DotOrder::AsDot, lp.data(), nl, due, wp.data(), nr, n, out.data(), ld);
      for (std::size_t b = 0; b < nr; ++b) {
        kernels::axpy(alpha[b], u[0], plain[b]);
        EXPECT_EQ(std::memcmp(right[b].data(), plain[b].data(), n * sizeof(C)), 0) << b;
      }
    } else {
      kernels::inner_products(kernels::DotOrder::AsDot, lp.data(), nl, rp.data(), nr, n, out.data(), ld);
    }
    for (std::size_t a = 0; a < nl; ++a) {
      for (std::size_t b = 0; b < nr; ++b)
        EXPECT_TRUE(same_bits(out[a * ld + b], kernels::dot(left[a], plain[b]))) << a << "," << b;
      EXPECT_TRUE(same_bits(out[a * ld + nr], C(7, 7)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, InnerProductsAsDot, ::testing::Values(0, 1001, 300001));

// The chunked order with the axpy due on the right vectors gives the bits of
// the chunked order over the vectors updated by axpy beforehand.
TEST(BlockDot, ChunkedOrderAfterTheDueAxpyEqualsItOverUpdatedVectors) {
  using C = Kokkos::complex<double>;
  const std::size_t n = 10001, nl = 2, nr = 6;
  detail::ensure_kokkos_initialized();
  const auto left = random_vectors<double>(nl, n, 8), u = random_vectors<double>(1, n, 9);
  auto right = random_vectors<double>(nr, n, 10), plain = random_vectors<double>(nr, n, 10);
  std::vector<const C*> lp;
  std::vector<C*> wp;
  std::vector<C> alpha;
  for (const auto& v : left) lp.push_back(v.data());
  for (auto& v : right) wp.push_back(v.data());
  for (std::size_t b = 0; b < nr; ++b) alpha.push_back(C(-0.75 + double(b), 1.5));
  std::vector<std::complex<double>> fused(nl * nr);
  kernels::inner_products(kernels::DotOrder::Chunked, lp.data(), nl, kernels::ColumnAxpy<C>{alpha.data(), u[0].data()},
                          wp.data(), nr, n, fused.data(), nr);
  for (std::size_t b = 0; b < nr; ++b) kernels::axpy(alpha[b], u[0], plain[b]);
  const auto separate = kernels::block_dot(kernels::DotOrder::Chunked, left, plain);
  for (std::size_t b = 0; b < nr; ++b) EXPECT_EQ(std::memcmp(right[b].data(), plain[b].data(), n * sizeof(C)), 0) << b;
  EXPECT_EQ(std::memcmp(fused.data(), separate.data(), fused.size() * sizeof(fused[0])), 0);
}

}  // namespace
}  // namespace vantrel
