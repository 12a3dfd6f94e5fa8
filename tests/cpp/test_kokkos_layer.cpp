// The parallel runtime layer as the library uses it: views, copies, complex
// arithmetic, reductions, the thread team and the initialise/finalise life cycle.
#include <gtest/gtest.h>

#include <Kokkos_Core.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Terms of wildly different magnitudes, so that the rounded sum depends on how
// it is grouped.
double term(long i) { return std::ldexp((i % 3 == 0 ? -1.0 : 1.0) + 1e-3 * double(i % 7), int(i * 7919 % 61) - 30); }

double sequential_sum(long n) {
  double s = 0;
  for (long i = 0; i < n; ++i) s += term(i);
  return s;
}

// Partial sums over the static chunks [n·t/nt, n·(t+1)/nt), added in order of t.
double chunked_sum(long n, long nt) {
  double total = 0;
  for (long t = 0; t < nt; ++t) {
    double part = 0;
    for (long i = n * t / nt; i < n * (t + 1) / nt; ++i) part += term(i);
    total += part;
  }
  return total;
}

double team_sum(long n) {
  double s = 0;
  Kokkos::parallel_reduce("sum", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<long>>(0, n),
                          [](long i, double& acc) { acc += term(i); }, s);
  return s;
}

using DynamicLong = Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<long>>;

TEST(KokkosLayer, TeamSharesWorkWithFixedReductionBits) {
  Kokkos::initialize(Kokkos::InitializationSettings().set_num_threads(3));
  const long n = 300007;
  const double expected = chunked_sum(n, 3);
  ASSERT_NE(expected, sequential_sum(n));  // the grouping shows in the bits
  // Whichever thread takes which chunk, and whenever it arrives, the bits are those of the fixed grouping.
  for (int rep = 0; rep < 200; ++rep) ASSERT_EQ(team_sum(n), expected) << "repetition " << rep;

  // The items really go to several threads.
  std::mutex m;
  std::set<std::thread::id> ids;
  Kokkos::parallel_for("spread", DynamicLong(0, 40).set_chunk_size(1), [&](long) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(m);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_GT(ids.size(), 1u);

  // Constructs in quick succession, of few and many items: every index exactly once each time.
  std::vector<std::atomic<int>> hits(70000);
  for (int rep = 0; rep < 1000; ++rep) {
    const long len = rep % 2 ? 3 + rep % 17 : 65536 + rep;
    Kokkos::parallel_for("once", DynamicLong(0, len).set_chunk_size(1 + rep % 5), [&](long i) { hits[i] += 1; });
    Kokkos::parallel_for("once", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<long>>(0, len),
                         [&](long i) { hits[i] += 1; });
    for (long i = 0; i < len; ++i) ASSERT_EQ(hits[i].exchange(0), 2) << "construct " << rep << " index " << i;
  }

  // Constructs inside a construct run on the thread that meets them; a
  // reduction there is one sequential sum, as a nested team of one gives.
  std::vector<double> inner(6);
  Kokkos::parallel_for("outer", DynamicLong(0, 6).set_chunk_size(1), [&](long b) { inner[b] = team_sum(n); });
  for (double v : inner) EXPECT_EQ(v, sequential_sum(n));

  // Host threads running constructs at once each get the team's grouping.
  std::vector<std::thread> hosts;
  std::atomic<int> wrong{0};
  for (int h = 0; h < 4; ++h)
    hosts.emplace_back([&] {
      for (int rep = 0; rep < 50; ++rep) wrong += team_sum(n) != expected;
    });
  for (auto& t : hosts) t.join();
  EXPECT_EQ(wrong.load(), 0);

  // An exception from an item reaches the caller once every item is done; the team keeps working.
  std::atomic<int> ran{0};
  EXPECT_THROW(Kokkos::parallel_for("throw", DynamicLong(0, 64).set_chunk_size(1),
                                    [&](long i) {
                                      ran += 1;
                                      if (i == 5) throw std::runtime_error("item 5");
                                    }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 64);
  EXPECT_EQ(team_sum(n), expected);

  // A forked child has none of the parent's threads: it computes alone, one sequential sum.
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);  // a child waiting on the parent's team would hang: end it instead
    _exit(team_sum(n) == sequential_sum(n) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  // After finalize the constructs still compute, on the calling thread, with the same bits.
  Kokkos::finalize();
  EXPECT_EQ(team_sum(n), chunked_sum(n, Kokkos::OpenMP::concurrency()));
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
