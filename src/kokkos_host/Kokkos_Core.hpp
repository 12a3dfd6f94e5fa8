// Host-only parallel layer providing the subset of the Kokkos programming model
// that vantrel uses, under the same names: 1-D host Views, Kokkos::complex,
// deep_copy, RangePolicy (static or dynamic schedule, chunk size),
// parallel_for / parallel_reduce (sums), and the Serial
// and OpenMP execution spaces with the runtime's initialise/finalise life cycle.
// The OpenMP space runs on a team of worker threads of the layer's own
// (runtime.cpp), sized by the OpenMP rules. It is used only when no installed
// Kokkos with both host back-ends is found.
#pragma once

#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "base/parallel_threshold.hpp"

namespace Kokkos {

// ---------------------------------------------------------------------------
// Runtime life cycle
// ---------------------------------------------------------------------------
class InitializationSettings {
 public:
  InitializationSettings& set_num_threads(int n) { num_threads_ = n; return *this; }
  InitializationSettings& set_device_id(int id) { device_id_ = id; return *this; }
  bool has_num_threads() const { return num_threads_.has_value(); }
  bool has_device_id() const { return device_id_.has_value(); }
  int get_num_threads() const { return *num_threads_; }
  int get_device_id() const { return *device_id_; }

 private:
  std::optional<int> num_threads_;
  std::optional<int> device_id_;
};

namespace Impl {
struct RuntimeState {
  bool initialized = false;
  bool finalized = false;
  int num_threads = 1;
  int device_id = 0;
  bool forked_child = false;  // set in a child of fork(): the parent's worker threads do not exist there
};
RuntimeState& runtime_state();
// Number of threads parallel constructs are shared out for: the configured
// team once initialised, the OpenMP default (OMP_NUM_THREADS) before; one
// thread, i.e. no team at all, in a forked child.
int host_thread_count();
// Most threads a team may have; larger counts are refused as typing errors.
int max_thread_count();
// True on a thread that is running work items of a parallel construct.
bool in_parallel_region() noexcept;
// Ends the worker threads (at finalize()).
void stop_thread_team();

// One parallel job: work items 0 … n_items−1, item k computed by
// run_item(context, k), each exactly once, in any order and on any thread.
using RunItem = void (*)(const void* context, std::uint64_t item);
// Most work items of one job.
inline constexpr std::uint64_t kMaxItems = std::uint64_t(1) << 31;
// Runs every item on up to `team` threads, the calling thread among them, and
// returns once all of them are done (rethrowing the first exception an item
// threw). The items all run on the calling thread when team ≤ 1, when it is
// itself running an item (a nested construct), when the team is busy with a
// construct of another host thread, and after finalize().
void run_items(std::uint64_t n_items, int team, RunItem run_item, const void* context);

template <class Item>
inline void run_items(std::uint64_t n_items, int team, const Item& item) {
  run_items(n_items, team, [](const void* c, std::uint64_t k) { (*static_cast<const Item*>(c))(k); }, &item);
}
}  // namespace Impl

void initialize(const InitializationSettings& settings = InitializationSettings());
void finalize();
bool is_initialized() noexcept;
bool is_finalized() noexcept;
int device_id() noexcept;

// ---------------------------------------------------------------------------
// Execution and memory spaces
// ---------------------------------------------------------------------------
struct HostSpace;

class Serial {
 public:
  using execution_space = Serial;
  using memory_space = HostSpace;
  static int concurrency() { return 1; }
  void fence(const std::string& = std::string()) const {}
  static constexpr const char* name() { return "Serial"; }
};

class OpenMP {
 public:
  using execution_space = OpenMP;
  using memory_space = HostSpace;
  static int concurrency() { return Impl::host_thread_count(); }
  void fence(const std::string& = std::string()) const {}
  static constexpr const char* name() { return "OpenMP"; }
};

struct HostSpace {
  using execution_space = OpenMP;
  using memory_space = HostSpace;
  static constexpr const char* name() { return "HostSpace"; }
};

using DefaultHostExecutionSpace = OpenMP;
using DefaultExecutionSpace = OpenMP;

template <class T>
inline constexpr bool is_execution_space_v =
    std::is_same_v<T, Serial> || std::is_same_v<T, OpenMP>;

inline void fence(const std::string& = std::string()) {}

// ---------------------------------------------------------------------------
// complex<T>: layout of std::complex<T>, aligned to twice the size of T
// ---------------------------------------------------------------------------
template <class RealType>
class alignas(2 * sizeof(RealType)) complex {
 public:
  using value_type = RealType;

  constexpr complex() noexcept : re_(0), im_(0) {}
  constexpr complex(RealType re) noexcept : re_(re), im_(0) {}
  constexpr complex(RealType re, RealType im) noexcept : re_(re), im_(im) {}
  template <class R2, class = std::enable_if_t<std::is_convertible_v<R2, RealType>>>
  constexpr complex(const complex<R2>& o) noexcept
      : re_(static_cast<RealType>(o.real())), im_(static_cast<RealType>(o.imag())) {}
  constexpr complex(const std::complex<RealType>& o) noexcept : re_(o.real()), im_(o.imag()) {}
  constexpr operator std::complex<RealType>() const noexcept { return {re_, im_}; }

  constexpr RealType& real() noexcept { return re_; }
  constexpr RealType& imag() noexcept { return im_; }
  constexpr RealType real() const noexcept { return re_; }
  constexpr RealType imag() const noexcept { return im_; }
  constexpr void real(RealType v) noexcept { re_ = v; }
  constexpr void imag(RealType v) noexcept { im_ = v; }

  constexpr complex& operator+=(const complex& o) noexcept { re_ += o.re_; im_ += o.im_; return *this; }
  constexpr complex& operator-=(const complex& o) noexcept { re_ -= o.re_; im_ -= o.im_; return *this; }
  constexpr complex& operator*=(const complex& o) noexcept { return *this = *this * o; }
  constexpr complex& operator/=(const complex& o) noexcept { return *this = *this / o; }
  constexpr complex& operator+=(RealType v) noexcept { re_ += v; return *this; }
  constexpr complex& operator-=(RealType v) noexcept { re_ -= v; return *this; }
  constexpr complex& operator*=(RealType v) noexcept { re_ *= v; im_ *= v; return *this; }
  constexpr complex& operator/=(RealType v) noexcept { re_ /= v; im_ /= v; return *this; }

  // (a + ib)(c + id) = (ac − bd) + i(ad + bc), each product rounded separately
  friend constexpr complex operator*(const complex& x, const complex& y) noexcept {
    return complex(x.re_ * y.re_ - x.im_ * y.im_, x.re_ * y.im_ + x.im_ * y.re_);
  }
  // x / y with both scaled by s = |Re y| + |Im y| to keep the denominator in range
  friend constexpr complex operator/(const complex& x, const complex& y) noexcept {
    const RealType s = std::fabs(y.re_) + std::fabs(y.im_);
    if (s == RealType(0)) return complex(x.re_ / s, x.im_ / s);
    const RealType xr = x.re_ / s, xi = x.im_ / s, yr = y.re_ / s, yi = y.im_ / s;
    const RealType den = yr * yr + yi * yi;
    return complex((xr * yr + xi * yi) / den, (xi * yr - xr * yi) / den);
  }
  friend constexpr complex operator+(const complex& x, const complex& y) noexcept { return complex(x.re_ + y.re_, x.im_ + y.im_); }
  friend constexpr complex operator-(const complex& x, const complex& y) noexcept { return complex(x.re_ - y.re_, x.im_ - y.im_); }
  friend constexpr complex operator-(const complex& x) noexcept { return complex(-x.re_, -x.im_); }
  friend constexpr complex operator+(const complex& x) noexcept { return x; }
  friend constexpr complex operator*(const complex& x, RealType v) noexcept { return complex(x.re_ * v, x.im_ * v); }
  friend constexpr complex operator*(RealType v, const complex& x) noexcept { return complex(v * x.re_, v * x.im_); }
  friend constexpr complex operator/(const complex& x, RealType v) noexcept { return complex(x.re_ / v, x.im_ / v); }
  friend constexpr complex operator+(const complex& x, RealType v) noexcept { return complex(x.re_ + v, x.im_); }
  friend constexpr complex operator-(const complex& x, RealType v) noexcept { return complex(x.re_ - v, x.im_); }
  friend constexpr bool operator==(const complex& x, const complex& y) noexcept { return x.re_ == y.re_ && x.im_ == y.im_; }
  friend constexpr bool operator!=(const complex& x, const complex& y) noexcept { return !(x == y); }

 private:
  RealType re_;
  RealType im_;
};

template <class T> constexpr complex<T> conj(const complex<T>& x) noexcept { return complex<T>(x.real(), -x.imag()); }
template <class T> constexpr T real(const complex<T>& x) noexcept { return x.real(); }
template <class T> constexpr T imag(const complex<T>& x) noexcept { return x.imag(); }
template <class T> T abs(const complex<T>& x) noexcept { return std::hypot(x.real(), x.imag()); }

static_assert(sizeof(complex<float>) == sizeof(std::complex<float>));
static_assert(sizeof(complex<double>) == sizeof(std::complex<double>));
static_assert(alignof(complex<double>) == 2 * sizeof(double));

// ---------------------------------------------------------------------------
// Range policies and parallel dispatch
// ---------------------------------------------------------------------------
template <class T>
struct IndexType { using type = T; };

// Schedules of a range: Static hands every thread one equal contiguous share;
// Dynamic hands out chunks of consecutive indices to whichever thread is free.
struct Static {};
struct Dynamic {};
template <class T>
struct Schedule { using type = T; };

namespace Impl {
template <class T, class = void> struct index_of { using type = void; };
template <class T> struct index_of<IndexType<T>> { using type = T; };
template <class T> struct index_of<T, std::enable_if_t<std::is_integral_v<T>>> { using type = T; };

template <class T> struct schedule_of { using type = void; };
template <class T> struct schedule_of<Schedule<T>> { using type = T; };

template <class... Args> struct policy_traits;
template <> struct policy_traits<> {
  using execution_space = DefaultExecutionSpace;
  using index_type = std::int64_t;
  using schedule_type = Static;
};
template <class A, class... Rest> struct policy_traits<A, Rest...> {
  using tail = policy_traits<Rest...>;
  using execution_space = std::conditional_t<is_execution_space_v<A>, A, typename tail::execution_space>;
  using index_type = std::conditional_t<std::is_void_v<typename index_of<A>::type>,
                                        typename tail::index_type, typename index_of<A>::type>;
  using schedule_type = std::conditional_t<std::is_void_v<typename schedule_of<A>::type>,
                                           typename tail::schedule_type, typename schedule_of<A>::type>;
};
}  // namespace Impl

template <class... Args>
class RangePolicy {
 public:
  using execution_space = typename Impl::policy_traits<Args...>::execution_space;
  using index_type = typename Impl::policy_traits<Args...>::index_type;
  using schedule_type = Schedule<typename Impl::policy_traits<Args...>::schedule_type>;

  RangePolicy(index_type begin, index_type end) : begin_(begin), end_(end) {}
  RangePolicy(const execution_space&, index_type begin, index_type end) : begin_(begin), end_(end) {}
  index_type begin() const { return begin_; }
  index_type end() const { return end_; }
  execution_space space() const { return execution_space(); }
  // Indices per handed-out chunk of a Dynamic schedule (0: the layer chooses).
  RangePolicy& set_chunk_size(index_type n) { chunk_ = n; return *this; }
  index_type chunk_size() const { return chunk_; }

 private:
  index_type begin_;
  index_type end_;
  index_type chunk_ = 0;
};

namespace Impl {
// Balanced static partition of [begin, end) among nt threads: thread t gets
// [begin + n·t/nt, begin + n·(t+1)/nt).
template <class I>
inline std::pair<I, I> static_chunk(I begin, I end, int t, int nt) {
  const unsigned long long n = static_cast<unsigned long long>(end - begin);
  const I lo = begin + static_cast<I>(n * t / nt);
  const I hi = begin + static_cast<I>(n * (t + 1) / nt);
  return {lo, hi};
}

// Static ranges shorter than the vector kernels' threshold run on the calling
// thread (a static range is light work per index: the vector kernels, fills,
// reductions). Loops with heavy work per index use the Dynamic schedule,
// which is not bound by this. The choice depends only on the range, so
// results stay reproducible for a fixed thread count.
inline constexpr unsigned long long kMinParallelRange = vantrel::detail::kParallelRange;

template <class I>
inline bool run_inline(I begin, I end, int nt) {
  return nt <= 1 || end <= begin || static_cast<unsigned long long>(end - begin) < kMinParallelRange;
}

// Work items of a static loop: about kItemsPerThread per thread, none shorter
// than kMinItem indices, so that a thread held off its core by another
// process leaves most of its share to the others. Each index is written by
// its own iteration, so the cut does not change any result.
inline constexpr unsigned long long kItemsPerThread = 8;
inline constexpr unsigned long long kMinItem = 1ull << 12;
inline int static_items(unsigned long long n, int nt) {
  const unsigned long long most = kItemsPerThread * static_cast<unsigned long long>(nt);
  const unsigned long long items = n / kMinItem;
  return static_cast<int>(items < static_cast<unsigned long long>(nt) ? nt : items > most ? most : items);
}

template <class I, class F>
inline void run_for(Serial, I begin, I end, const F& f) {
  for (I i = begin; i < end; ++i) f(i);
}

// Static schedule: the range cut into static_items contiguous slices, each a
// work item for whichever thread of the team is free.
template <class I, class F>
inline void run_for(OpenMP, I begin, I end, const F& f) {
  const int nt = host_thread_count();
  if (run_inline(begin, end, nt)) { for (I i = begin; i < end; ++i) f(i); return; }
  const int items = static_items(static_cast<unsigned long long>(end - begin), nt);
  // f(i) for i in slice k of the range
  auto run_slice = [&](std::uint64_t k) {
    const auto [lo, hi] = static_chunk(begin, end, static_cast<int>(k), items);
    for (I i = lo; i < hi; ++i) f(i);
  };
  run_items(static_cast<std::uint64_t>(items), nt, run_slice);
}

// Dynamic schedule: chunks of `chunk` consecutive indices go, in ascending
// order, to whichever thread asks next, so a thread that shares its core with
// another process takes fewer chunks instead of holding up the rest. Meant for
// loops whose iterations write disjoint outputs (any order gives the same
// result). A range of at most one chunk runs on the calling thread.
template <class I, class F>
inline void run_for_dynamic(I begin, I end, I chunk, const F& f) {
  const int nt = host_thread_count();
  const unsigned long long n = end > begin ? static_cast<unsigned long long>(end - begin) : 0;
  if (chunk == 0) chunk = static_cast<I>(n / (16ull * static_cast<unsigned long long>(nt)) + 1);
  if (nt <= 1 || n <= static_cast<unsigned long long>(chunk)) { for (I i = begin; i < end; ++i) f(i); return; }
  const unsigned long long n_chunks = (n + chunk - 1) / chunk;
  // a work item is one chunk, or several consecutive ones past kMaxItems chunks
  const unsigned long long step = static_cast<unsigned long long>(chunk) * (n_chunks / kMaxItems + 1);
  auto run_chunk = [&](std::uint64_t c) {
    const I lo = begin + static_cast<I>(c * step);
    const I hi = n - c * step <= step ? end : lo + static_cast<I>(step);
    for (I i = lo; i < hi; ++i) f(i);
  };
  run_items((n + step - 1) / step, nt, run_chunk);
}

template <class I, class F>
inline void run_for(Serial, I begin, I end, I, const F& f, Dynamic) { run_for(Serial(), begin, end, f); }
template <class I, class F>
inline void run_for(OpenMP, I begin, I end, I chunk, const F& f, Dynamic) { run_for_dynamic(begin, end, chunk, f); }
template <class Exec, class I, class F>
inline void run_for(Exec space, I begin, I end, I, const F& f, Static) { run_for(space, begin, end, f); }

// Sum reduction: a partial sum over each static chunk t of nt threads, then
// the partial sums added in the order of t, so the result is reproducible for
// a fixed thread count. A reduction inside a parallel construct is one
// partial sum, as a nested team of one thread would give.
template <class I, class F, class T>
inline void run_reduce(Serial, I begin, I end, const F& f, T& result) {
  T acc = T();
  for (I i = begin; i < end; ++i) f(i, acc);
  result = acc;
}

// Per-chunk partial sums, each on its own cache line; on the stack up to
// kStackSlots chunks.
template <class T>
class PartialSums {
 public:
  explicit PartialSums(int n) : heap_(n > kStackSlots ? new Slot[n] : nullptr), slots_(heap_ ? heap_.get() : stack_) {}
  T& operator[](std::size_t t) { return slots_[t].value; }

 private:
  static constexpr int kStackSlots = 32;
  struct alignas(64) Slot { T value; };
  std::unique_ptr<Slot[]> heap_;
  Slot stack_[kStackSlots];
  Slot* slots_;
};

template <class I, class F, class T>
inline void run_reduce(OpenMP, I begin, I end, const F& f, T& result) {
  const int nt = host_thread_count();
  if (run_inline(begin, end, nt) || in_parallel_region()) { run_reduce(Serial(), begin, end, f, result); return; }
  PartialSums<T> partial(nt);
  // partial[t] = Σ f over static chunk t of nt
  auto sum_chunk = [&](std::uint64_t t) {
    const auto [lo, hi] = static_chunk(begin, end, static_cast<int>(t), nt);
    T acc = T();
    for (I i = lo; i < hi; ++i) f(i, acc);
    partial[t] = acc;
  };
  run_items(static_cast<std::uint64_t>(nt), nt, sum_chunk);
  T total = T();
  for (int t = 0; t < nt; ++t) total += partial[t];
  result = total;
}
}  // namespace Impl

template <class Policy, class F>
inline void parallel_for(const std::string&, const Policy& policy, const F& f) {
  Impl::run_for(typename Policy::execution_space(), policy.begin(), policy.end(), policy.chunk_size(), f,
                typename Policy::schedule_type::type());
}
template <class Policy, class F, class = std::enable_if_t<!std::is_integral_v<Policy>>>
inline void parallel_for(const Policy& policy, const F& f) {
  parallel_for(std::string(), policy, f);
}
template <class F>
inline void parallel_for(const std::string& label, std::size_t n, const F& f) {
  parallel_for(label, RangePolicy<DefaultExecutionSpace, IndexType<std::size_t>>(0, n), f);
}

template <class Policy, class F, class T>
inline void parallel_reduce(const std::string&, const Policy& policy, const F& f, T& result) {
  Impl::run_reduce(typename Policy::execution_space(), policy.begin(), policy.end(), f, result);
}

// ---------------------------------------------------------------------------
// Views: reference-counted 1-D host arrays
// ---------------------------------------------------------------------------
template <unsigned Flags>
struct MemoryTraits { static constexpr unsigned impl_value = Flags; };
enum MemoryTraitsFlags : unsigned { Unmanaged = 0x01 };
using MemoryUnmanaged = MemoryTraits<Unmanaged>;

namespace Impl {
struct ViewRecord {
  std::string label;
  void* data = nullptr;
  void (*destroy)(void*, std::size_t) = nullptr;
  std::size_t count = 0;
  ~ViewRecord() { if (destroy) destroy(data, count); }
};

template <class T>
void destroy_elements(void* p, std::size_t n) {
  T* data = static_cast<T*>(p);
  if constexpr (!std::is_trivially_destructible_v<T>)
    for (std::size_t i = 0; i < n; ++i) data[i].~T();
  ::operator delete(p, std::align_val_t(64));
}
}  // namespace Impl

template <class DataType, class... Props>
class View;

// view_alloc(WithoutInitializing, label): an allocation whose elements the
// caller writes before reading them, so that it is not filled (nor its pages
// touched) twice.
struct WithoutInitializing_t {};
inline constexpr WithoutInitializing_t WithoutInitializing{};
struct ViewAllocWithoutInitializing {
  std::string label;
};
inline ViewAllocWithoutInitializing view_alloc(WithoutInitializing_t, const std::string& label) { return {label}; }

template <class T, class... Props>
class View<T*, Props...> {
 public:
  using value_type = T;
  using non_const_value_type = std::remove_const_t<T>;
  using const_value_type = const non_const_value_type;
  using pointer_type = T*;
  using reference_type = T&;
  using memory_space = HostSpace;
  using execution_space = OpenMP;

  View() = default;

  // Allocates n value-initialised elements (zero for numbers); the fill runs
  // on the host thread pool.
  View(const std::string& label, std::size_t n) : View(label, n, true) {}
  View(const ViewAllocWithoutInitializing& alloc, std::size_t n) : View(alloc.label, n, false) {
    static_assert(std::is_trivially_destructible_v<non_const_value_type>);
  }

  // Unmanaged view over caller-owned memory.
  View(T* ptr, std::size_t n) : data_(ptr), extent_(n) {}

  template <class U, class... P2,
            class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<View<U*, P2...>, View>>>
  View(const View<U*, P2...>& other)
      : record_(other.impl_record()), data_(other.data()), extent_(other.extent(0)) {}

  std::size_t extent(unsigned dim) const { return dim == 0 ? extent_ : 1; }
  int extent_int(unsigned dim) const { return static_cast<int>(extent(dim)); }
  std::size_t size() const { return extent_; }
  std::size_t span() const { return extent_; }
  T* data() const { return data_; }
  bool is_allocated() const { return data_ != nullptr; }
  std::string label() const { return record_ ? record_->label : std::string(); }
  int use_count() const { return record_ ? static_cast<int>(record_.use_count()) : 0; }

  template <class I> T& operator()(I i) const { return data_[i]; }
  template <class I> T& operator[](I i) const { return data_[i]; }

  const std::shared_ptr<Impl::ViewRecord>& impl_record() const { return record_; }

 private:
  View(const std::string& label, std::size_t n, bool initialise) {
    auto rec = std::make_shared<Impl::ViewRecord>();
    rec->label = label;
    non_const_value_type* p = nullptr;
    if (n > 0) {
      if (n > std::size_t(-1) / sizeof(non_const_value_type)) throw std::bad_alloc();  // byte count would wrap
      p = static_cast<non_const_value_type*>(
          ::operator new(n * sizeof(non_const_value_type), std::align_val_t(64)));
      if (initialise)
        Impl::run_for(OpenMP(), std::size_t(0), n,
                      [p](std::size_t i) { ::new (static_cast<void*>(p + i)) non_const_value_type(); });
    }
    rec->data = p;
    rec->count = n;
    rec->destroy = n > 0 ? &Impl::destroy_elements<non_const_value_type> : nullptr;
    record_ = std::move(rec);
    data_ = p;
    extent_ = n;
  }

  std::shared_ptr<Impl::ViewRecord> record_;
  T* data_ = nullptr;
  std::size_t extent_ = 0;
};

// Host memory: a mirror is the view itself.
template <class V> V create_mirror_view(const V& v) { return v; }
template <class Space, class V> V create_mirror_view(const Space&, const V& v) { return v; }

namespace Impl {
template <class Exec, class T>
inline void copy_elements(Exec, T* dst, const T* src, std::size_t n) {
  if (dst == src || n == 0) return;
  constexpr std::size_t chunk = 1 << 14;
  if (std::is_same_v<Exec, Serial> || n < kMinParallelRange) { std::memmove(dst, src, n * sizeof(T)); return; }
  const std::size_t nchunks = (n + chunk - 1) / chunk;
  run_for_dynamic(std::size_t(0), nchunks, std::size_t(1), [=](std::size_t c) {
    const std::size_t lo = c * chunk, len = (lo + chunk < n ? chunk : n - lo);
    std::memcpy(dst + lo, src + lo, len * sizeof(T));
  });
}

template <class Exec, class T, class V>
inline void fill_elements(Exec space, T* dst, std::size_t n, const V& value) {
  const T v = static_cast<T>(value);
  run_for(space, std::size_t(0), n, [=](std::size_t i) { dst[i] = v; });
}

template <class D, class S>
inline void check_extents(const D& dst, const S& src) {
  if (dst.extent(0) != src.extent(0))
    throw std::runtime_error("Kokkos::deep_copy: extents of views don't match: " +
                             std::to_string(dst.extent(0)) + " != " + std::to_string(src.extent(0)));
}
}  // namespace Impl

template <class T, class... P1, class U, class... P2>
inline void deep_copy(const View<T*, P1...>& dst, const View<U*, P2...>& src) {
  Impl::check_extents(dst, src);
  Impl::copy_elements(OpenMP(), dst.data(), static_cast<const T*>(src.data()), dst.extent(0));
}

template <class Exec, class T, class... P1, class U, class... P2,
          class = std::enable_if_t<is_execution_space_v<Exec>>>
inline void deep_copy(const Exec& space, const View<T*, P1...>& dst, const View<U*, P2...>& src) {
  Impl::check_extents(dst, src);
  Impl::copy_elements(space, dst.data(), static_cast<const T*>(src.data()), dst.extent(0));
}

template <class T, class... P, class V,
          class = std::enable_if_t<std::is_convertible_v<V, std::remove_const_t<T>>>>
inline void deep_copy(const View<T*, P...>& dst, const V& value) {
  Impl::fill_elements(OpenMP(), dst.data(), dst.extent(0), value);
}

template <class Exec, class T, class... P, class V,
          class = std::enable_if_t<is_execution_space_v<Exec> &&
                                   std::is_convertible_v<V, std::remove_const_t<T>>>>
inline void deep_copy(const Exec& space, const View<T*, P...>& dst, const V& value) {
  Impl::fill_elements(space, dst.data(), dst.extent(0), value);
}

}  // namespace Kokkos
