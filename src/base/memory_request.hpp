// Memory a call is about to hold, claimed before its work so that a request
// the machine cannot hold is refused at once (and not after minutes of
// allocation, or by the kernel's out-of-memory killer):
//   total = Σ_items (Π counts) · bytes,
// summed exactly in 128 bits. `bytes` more can be held when
//   the system reports at least that much physical memory available
//   (MemAvailable of /proc/meminfo, where there is one): an overcommitting
//   system grants address space it cannot back, and its out-of-memory killer
//   ends the whole process once the pages are touched; and
//   the allocator grants one block of that size (it refuses under an
//   address-space limit or the system's commit limit; the block is given
//   back at once).
// A claim that cannot be held raises MemoryRefused, a std::bad_alloc
// (Python's MemoryError) whose text names the call, what the memory was for,
// the total, every item with its counts and the cheaper road where one exists:
//   "<call>: not enough memory[ for <purpose>]: <total> bytes (<x> GiB) in all:
//    <what> (<c1> × <c2> × <bytes> bytes), …[; <cheaper road>]"
//
// GrowthRoom serves a list that grows by one item of fixed size at a time up
// to a cap (a Krylov basis): it asks the system only when the room it
// verified last is used up, then for room for as many items as are held (at
// least one; halved down to one when that much is not free), so a list of n
// items costs O(log n) questions and is refused at the first item that does
// not fit.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::detail {

// (Π counts) elements of `bytes` bytes each, described by `what`; the counts
// are named in the refusal as they are given (vectors, length, …).
struct MemoryItem {
  std::string what;
  std::vector<std::size_t> counts;
  std::size_t bytes = 0;
};

// Everything a refusal names. `purpose` and `cheaper` may be left empty.
struct MemoryRequest {
  MemoryRequest(std::string call_name, std::string what_for, std::vector<MemoryItem> parts = {},
                std::string cheaper_road = {})
      : call(std::move(call_name)),
        purpose(std::move(what_for)),
        items(std::move(parts)),
        cheaper(std::move(cheaper_road)) {}

  std::string call;
  std::string purpose;
  std::vector<MemoryItem> items;
  std::string cheaper;
};

// The refusal text of `request` (see the head of the file).
std::string memory_shortfall(const MemoryRequest& request);

// A refused claim. It keeps its request, so that an outer call can refuse
// again under its own name or with its own cheaper road; copies share the
// request and the text without throwing.
class MemoryRefused : public std::bad_alloc {
 public:
  explicit MemoryRefused(MemoryRequest request)
      : request_(std::make_shared<const MemoryRequest>(std::move(request))), message_(memory_shortfall(*request_)) {}
  const char* what() const noexcept override { return message_.what(); }
  const MemoryRequest& request() const noexcept { return *request_; }

 private:
  std::shared_ptr<const MemoryRequest> request_;
  std::runtime_error message_;
};

// Claims the request's total; MemoryRefused when it cannot be held (a total
// beyond one object's size never can). An empty total always can.
void claim_memory(const MemoryRequest& request);

// MemAvailable in bytes, or nothing when the system does not report it.
std::optional<std::size_t> available_physical_memory();

// True when `bytes` more can be held now (0 always can).
bool can_hold_more(std::size_t bytes);

class GrowthRoom {
 public:
  // items of `item_bytes` each; `held_back` items' worth must stay free
  // besides (what the caller allocates once the list is complete)
  GrowthRoom(std::size_t item_bytes, std::size_t held_back) : item_bytes_(item_bytes), held_back_(held_back) {}

  // True when one more item fits with `held` items already in the list.
  bool next_fits(std::size_t held);

 private:
  bool fits(std::size_t items) const;

  std::size_t item_bytes_;
  std::size_t held_back_;
  std::size_t verified_ = 0;  // items known to fit, not yet taken
};

}  // namespace vantrel::detail
