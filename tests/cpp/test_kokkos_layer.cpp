// The parallel runtime layer as the library uses it: views, copies, complex
// arithmetic, reductions and the initialise/finalise life cycle.
#include <gtest/gtest.h>

#include <Kokkos_Core.hpp>

#include <cmath>
#include <cstdlib>

namespace {

using C = Kokkos::complex<double>;

TEST(KokkosLayer, ViewsShareAndCarryLabels) {
  Kokkos::View<C*, Kokkos::HostSpace> a("vec", 5);
  EXPECT_EQ(a.label(), "vec");
  EXPECT_EQ(a.extent(0), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(a(i), C(0, 0));
  {
    auto b = a;
    EXPECT_EQ(a.use_count(), 2);
    b(2) = C(1, 2);
  }
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(a(2), C(1, 2));

  std::vector<C> host(5, C(3, 4));
  Kokkos::View<C*, Kokkos::HostSpace, Kokkos::MemoryTraits<Kokkos::Unmanaged>> u(host.data(), host.size());
  Kokkos::deep_copy(Kokkos::Serial(), a, u);
  EXPECT_EQ(a(4), C(3, 4));
  Kokkos::deep_copy(Kokkos::OpenMP(), u, C(-1, 0));
  EXPECT_EQ(host[0], C(-1, 0));
  Kokkos::deep_copy(a, 2.0);
  EXPECT_EQ(a(1), C(2, 0));
  Kokkos::View<C*, Kokkos::HostSpace> shorter("s", 4);
  EXPECT_THROW(Kokkos::deep_copy(shorter, a), std::runtime_error);

  EXPECT_THROW((Kokkos::View<C*, Kokkos::HostSpace>("huge", std::size_t(1) << 61)), std::bad_alloc);

  Kokkos::View<C*, Kokkos::HostSpace> big("big", 1 << 20);
  Kokkos::deep_copy(big, C(0, 1));
  Kokkos::View<C*, Kokkos::HostSpace> copy("copy", 1 << 20);
  Kokkos::deep_copy(copy, big);
  EXPECT_EQ(copy((1 << 20) - 1), C(0, 1));
}

TEST(KokkosLayer, ComplexArithmetic) {
  static_assert(sizeof(C) == 16 && alignof(C) == 16);
  const C a(1, 2), b(3, -4);
  EXPECT_EQ(a * b, C(11, 2));
  EXPECT_EQ(a + b, C(4, -2));
  EXPECT_EQ(-a, C(-1, -2));
  EXPECT_EQ(Kokkos::conj(a), C(1, -2));
  const C q = a / b;  // (1 + 2i)/(3 − 4i) = (−5 + 10i)/25
  EXPECT_NEAR(q.real(), -0.2, 1e-16);
  EXPECT_NEAR(q.imag(), 0.4, 1e-16);
  const C huge = C(1e300, 1e300) / C(1e300, 1e300);  // no overflow in the scaled division
  EXPECT_EQ(huge, C(1, 0));
  EXPECT_FALSE(std::isfinite((C(2, 0) / C(0, 0)).real()));
}

TEST(KokkosLayer, ReductionsAndLoops) {
  Kokkos::initialize(Kokkos::InitializationSettings().set_num_threads(4));
  EXPECT_EQ(Kokkos::OpenMP::concurrency(), 4);
  const long n = 1000001;
  long sum = 0;
  Kokkos::parallel_reduce("sum", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<long>>(0, n),
                          [](long i, long& acc) { acc += i; }, sum);
  EXPECT_EQ(sum, n * (n - 1) / 2);
  C csum;
  Kokkos::parallel_reduce("csum", Kokkos::RangePolicy<Kokkos::Serial>(0, 10),
                          [](std::int64_t i, C& acc) { acc += C(double(i), 1); }, csum);
  EXPECT_EQ(csum, C(45, 10));
  std::vector<int> hits(1000, 0);
  Kokkos::parallel_for("mark", Kokkos::RangePolicy<Kokkos::OpenMP>(0, 1000), [&](std::int64_t i) { hits[i] += 1; });
  for (int h : hits) EXPECT_EQ(h, 1);
  // Dynamic schedule: every index once, for chunks that divide the range,
  // leave a short last chunk, exceed it, or are left to the layer (0).
  for (long chunk : {1L, 7L, 64L, 5000L, 0L}) {
    std::vector<int> seen(4099, 0);
    Kokkos::parallel_for(
        "mark", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<long>>(3, 4099)
                    .set_chunk_size(chunk),
        [&](long i) { seen[i] += 1; });
    for (long i = 0; i < 4099; ++i) EXPECT_EQ(seen[i], i < 3 ? 0 : 1) << "chunk " << chunk << " index " << i;
  }
  Kokkos::finalize();
}

TEST(KokkosLayer, LifeCycleAndEnvironment) {
  setenv("KOKKOS_NUM_THREADS", "3", 1);
  EXPECT_FALSE(Kokkos::is_initialized());
  Kokkos::initialize();
  EXPECT_TRUE(Kokkos::is_initialized());
  EXPECT_EQ(Kokkos::OpenMP::concurrency(), 3);
  EXPECT_EQ(Kokkos::Serial::concurrency(), 1);
  EXPECT_THROW(Kokkos::initialize(), std::runtime_error);
  Kokkos::finalize();
  EXPECT_FALSE(Kokkos::is_initialized());
  EXPECT_TRUE(Kokkos::is_finalized());
  EXPECT_THROW(Kokkos::initialize(), std::runtime_error);
}

}  // namespace
