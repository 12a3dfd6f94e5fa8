/*
 * Answers whether the process can take more memory: can_hold_more compares the request with
 * MemAvailable, then test-allocates the block. GrowthRoom batches these checks for a list that
 * grows one item at a time.
 */
#include "base/memory_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantrel::detail {

std::optional<std::size_t> available_physical_memory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return std::nullopt;
  std::optional<std::size_t> available;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      // Clamped before multiplying by 1024, so the byte count cannot wrap size_t.
      available = static_cast<std::size_t>(std::min<unsigned long long>(
          kib, std::numeric_limits<std::size_t>::max() / 1024));
      *available *= 1024;
      break;
    }
  }
  std::fclose(file);
  return available;
}

bool can_hold_more(std::size_t bytes) {
  if (bytes == 0) return true;
  const std::optional<std::size_t> physical = available_physical_memory();
  // Without MemAvailable, only the allocator's answer counts.
  if (physical && *physical < bytes) return false;
  void* volatile block = std::malloc(bytes);  // volatile: the pair is not elided
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

bool GrowthRoom::fits(std::size_t items) const {
  const std::size_t largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  const std::size_t count = items + held_back_;
  // Rejects totals above PTRDIFF_MAX before multiplying, so count * item_bytes_ cannot overflow.
  if (item_bytes_ != 0 && count > largest / item_bytes_) return false;
  return can_hold_more(count * item_bytes_);
}

bool GrowthRoom::next_fits(std::size_t held) {
  if (verified_ > 0) {
    --verified_;
    return true;
  }
  // room for as many items as are held, halved down to the one needed now
  for (std::size_t batch = std::max<std::size_t>(held, 1);; batch /= 2) {
    if (fits(batch)) {
      verified_ = batch - 1;
      return true;
    }
    if (batch == 1) return false;
  }
}

}  // namespace vantrel::detail
