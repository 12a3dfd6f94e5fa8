// The team of worker threads behind Kokkos::OpenMP.
//
// A parallel construct is one job of work items. The calling thread publishes
// it, wakes the workers and takes items itself; every thread of the team takes
// the next unclaimed item until none is left, and the caller returns as soon
// as every item is done, not when every worker has arrived: a worker that
// wakes late finds nothing left and goes back to sleep. A thread that shares
// its core with another process therefore delays a construct by at most the
// item it holds, and the threads with nothing left to do leave their cores to
// the scheduler. Idle workers spin briefly (constructs of a solver follow one
// another within microseconds), then sleep on an atomic wait. The caller
// wakes one sleeper; every worker woken while items are left wakes two more.
//
// Claiming an item: `claim_` holds the pair (job number e, next item k); a
// thread takes item k by a compare-exchange (e, k) → (e, k + 1), so a thread
// that still sees an earlier job cannot take an item of a later one. Setting
// up job e + 1, the owner first stores (e + 1, kNone), which no claim matches,
// then the job's fields, then (e + 1, 0): the fields of a job never change
// while one of its items can be claimed, and a claim that succeeds reads the
// fields of its own job (all of these accesses are sequentially consistent).
#include "Kokkos_Core.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Kokkos {
namespace Impl {
namespace {

using Word = std::uint64_t;
using Clock = std::chrono::steady_clock;

// Next-item value of a job being set up: no item can be claimed.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
static_assert(kMaxItems < kNone, "item numbers must stay below kNone");

constexpr Word pack(std::uint32_t job, std::uint32_t next) { return (Word(job) << 32) | next; }
constexpr std::uint32_t job_of(Word w) { return static_cast<std::uint32_t>(w >> 32); }
constexpr std::uint32_t next_of(Word w) { return static_cast<std::uint32_t>(w); }

// How long an idle thread polls before it sleeps: longer than the serial work
// between two constructs of a solver step, short enough that a waiting thread
// gives its core back well within a scheduler time slice.
constexpr auto kSpin = std::chrono::microseconds(50);

// Constructs the calling thread is running items of (0: none).
thread_local int parallel_depth = 0;

struct DepthGuard {
  DepthGuard() { ++parallel_depth; }
  ~DepthGuard() { --parallel_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls until ready() holds or kSpin has passed; true when it holds.
template <class Ready>
bool spin_until(const Ready& ready) {
  const Clock::time_point start = Clock::now();
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 64 == 0 && Clock::now() - start > kSpin) return false;
    cpu_relax();
  }
}

class Team {
 public:
  // Runs the job with the caller and up to team − 1 workers; false, with
  // nothing run, when the team is busy with another construct or stopped.
  bool try_run(std::uint64_t n_items, int team, RunItem run_item, const void* context) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    const int helpers = stopped_ ? 0 : add_workers(team - 1);
    if (helpers == 0) {
      busy_.store(false, std::memory_order_release);
      return false;
    }
    const auto n = static_cast<std::uint32_t>(n_items);
    ++job_;
    claim_.store(pack(job_, kNone));
    run_item_.store(run_item);
    context_.store(context);
    n_items_.store(n);
    helpers_.store(helpers);
    done_.store(0);
    failed_.store(false);
    claim_.store(pack(job_, 0));
    // wake one sleeper, which wakes more while items are left (a worker that
    // has not started sleeping yet sees the new signal by itself)
    signal_.fetch_add(1);
    if (sleepers_.load() > 0) signal_.notify_one();

    {
      DepthGuard in_construct;
      take_items();
      wait_until_done(n);
    }
    std::exception_ptr error = failed_.load() ? std::exchange(error_, nullptr) : nullptr;
    busy_.store(false, std::memory_order_release);
    if (error) std::rethrow_exception(error);
    return true;
  }

  // Ends and joins the workers; later constructs run on their callers. A
  // forked child has none of the workers: there is nothing to end there, and
  // the thread handles are left alone (the team is never destroyed).
  void stop(bool forked_child) {
    if (forked_child) {
      stopped_ = true;
      return;
    }
    if (parallel_depth > 0) return;  // called from inside a construct: the team is in use
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    stopped_ = true;
    stopping_.store(true);
    signal_.fetch_add(1);
    signal_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
    busy_.store(false, std::memory_order_release);
  }

 private:
  // Starts workers until there are `wanted` (as far as the system lets it);
  // returns how many can help with a job of that team. Workers start with
  // every signal blocked, so that Ctrl-C and the like reach the host threads.
  int add_workers(int wanted) {
    wanted = std::min(wanted, max_thread_count() - 1);
    while (static_cast<int>(workers_.size()) < wanted && !spawn_failed_) {
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      try {
        const int index = static_cast<int>(workers_.size());
        const std::uint32_t seen = signal_.load();
        workers_.emplace_back([this, index, seen] { work(index, seen); });
      } catch (const std::system_error&) {
        spawn_failed_ = true;  // fewer helpers: the results do not depend on them
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    return std::min<int>(wanted, static_cast<int>(workers_.size()));
  }

  // A worker's life: wait for a job, help with it if it wants this many
  // helpers, until the team stops.
  void work(int index, std::uint32_t seen) {
    for (;;) {
      bool slept = false;
      seen = wait_for_job(seen, slept);
      if (stopping_.load()) return;
      if (slept && items_left()) wake_two();
      if (index < helpers_.load()) {
        DepthGuard in_construct;
        take_items();
      }
    }
  }

  // Spins, then sleeps, until the job signal differs from `seen`; returns it
  // and whether the thread went to sleep.
  std::uint32_t wait_for_job(std::uint32_t seen, bool& slept) {
    std::uint32_t now = seen;
    if (spin_until([&] { return (now = signal_.load(std::memory_order_acquire)) != seen; })) return now;
    slept = true;
    sleepers_.fetch_add(1);
    while ((now = signal_.load()) == seen) signal_.wait(seen);
    sleepers_.fetch_sub(1);
    return now;
  }

  bool items_left() const { return next_of(claim_.load()) < n_items_.load(); }

  // Wakes up to two sleepers, so that waking the team takes a few rounds of
  // wake-ups spread over the threads rather than one by the caller per worker,
  // and a job too short to need them all leaves the rest asleep.
  void wake_two() {
    for (int i = 0; i < 2 && sleepers_.load() > 0; ++i) signal_.notify_one();
  }

  // Claims and runs items of the current job until none is left.
  void take_items() {
    Word w = claim_.load();
    for (;;) {
      const std::uint32_t n = n_items_.load();
      const std::uint32_t k = next_of(w);
      if (k >= n) return;
      if (!claim_.compare_exchange_weak(w, pack(job_of(w), k + 1))) continue;
      run_item(k, n);
      w = pack(job_of(w), k + 1);
    }
  }

  // Runs claimed item k of a job of n items and counts it done; the item that
  // completes the job wakes a sleeping owner.
  void run_item(std::uint32_t k, std::uint32_t n) {
    try {
      run_item_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), k);
    } catch (...) {
      if (!failed_.exchange(true)) error_ = std::current_exception();
    }
    if (done_.fetch_add(1) + 1 == n && owner_sleeping_.load()) done_.notify_one();
  }

  // The owner, out of items to claim, waits for the ones still running.
  void wait_until_done(std::uint32_t n) {
    if (spin_until([&] { return done_.load(std::memory_order_acquire) == n; })) return;
    owner_sleeping_.store(true);
    for (std::uint32_t d; (d = done_.load()) != n;) done_.wait(d);
    owner_sleeping_.store(false);
  }

  // Claimed by every thread of a job, each on its own cache line.
  alignas(64) std::atomic<Word> claim_{pack(0, kNone)};
  alignas(64) std::atomic<std::uint32_t> done_{0};
  std::atomic<bool> owner_sleeping_{false};
  alignas(64) std::atomic<std::uint32_t> signal_{0};  // advances once per job and at stop
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  // The current job.
  alignas(64) std::atomic<RunItem> run_item_{nullptr};
  std::atomic<const void*> context_{nullptr};
  std::atomic<std::uint32_t> n_items_{0};
  std::atomic<int> helpers_{0};  // workers with a lower index take part
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
  // The owner's side, changed only while holding busy_.
  alignas(64) std::atomic<bool> busy_{false};
  bool stopped_ = false;
  bool spawn_failed_ = false;
  std::uint32_t job_ = 0;
  std::vector<std::thread> workers_;
};

// Created on first use and never destroyed: workers still asleep at process
// exit must find it in place.
Team& the_team() {
  static Team* team = new Team;
  return *team;
}
}  // namespace

bool in_parallel_region() noexcept { return parallel_depth > 0; }

void run_items(std::uint64_t n_items, int team, RunItem run_item, const void* context) {
  if (n_items == 0) return;
  const bool parallel = team > 1 && n_items > 1 && parallel_depth == 0 && !runtime_state().forked_child;
  if (parallel && the_team().try_run(n_items, team, run_item, context)) return;
  // On the caller: a construct that asked for a team counts as a parallel one
  // for the constructs nested in its items.
  if (team > 1) {
    DepthGuard in_construct;
    for (std::uint64_t k = 0; k < n_items; ++k) run_item(context, k);
  } else {
    for (std::uint64_t k = 0; k < n_items; ++k) run_item(context, k);
  }
}

void stop_thread_team() { the_team().stop(runtime_state().forked_child); }

}  // namespace Impl
}  // namespace Kokkos
