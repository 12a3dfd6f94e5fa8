// Whether the process can take more memory, asked before a structure grows,
// so that a request the machine cannot hold is refused at once rather than
// filling it. `bytes` more can be held when
//   the allocator grants one block of that size (it refuses under an
//   address-space limit or the system's commit limit; the block is given
//   back at once), and
//   the system reports at least that much physical memory available
//   (MemAvailable of /proc/meminfo, where there is one): an overcommitting
//   system grants address space it cannot back, and its out-of-memory
//   killer ends the whole process once the pages are touched.
//
// GrowthRoom serves a list that grows by one item of fixed size at a time
// up to a cap (a Krylov basis): it asks the system only when the room it
// verified last is used up, then for room for as many items as are held (at
// least one; halved down to one when that much is not free), so a list of n
// items costs O(log n) questions and is refused at the first item that does
// not fit.
#pragma once

#include <cstddef>
#include <optional>

namespace vantrel::detail {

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
