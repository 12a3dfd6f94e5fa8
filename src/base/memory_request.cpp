/*
 * Prices a MemoryRequest as a 128-bit byte total whose products and sums saturate at the largest
 * value, then either formats that total into refusal text or checks it against the machine.
 * claim_memory and GrowthRoom both end in can_hold_more, which reads MemAvailable from
 * /proc/meminfo and then asks malloc for one block of that size, freeing it at once. GrowthRoom
 * keeps a count of items already verified, so most calls to next_fits answer without asking the
 * system.
 */
#include "base/memory_request.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vantrel::detail {

namespace {

using Total = unsigned __int128;
constexpr Total kMost = std::numeric_limits<Total>::max();  // a saturated total: no claim can have it

// a · b, saturating at kMost
Total saturated_product(Total a, Total b) { return a != 0 && b > kMost / a ? kMost : a * b; }

// (Π counts) · bytes of one item
Total item_bytes(const MemoryItem& item) {
  Total bytes = item.bytes;
  // Counts {7, 1000} with 16 bytes give 16·7·1000 = 112000; an empty count list leaves the bytes
  // of one element.
  for (std::size_t count : item.counts) bytes = saturated_product(bytes, count);
  return bytes;
}

// Σ item_bytes, saturating likewise
Total total_bytes(const std::vector<MemoryItem>& items) {
  Total total = 0;
  for (const MemoryItem& item : items) {
    const Total bytes = item_bytes(item);
    // The sum would pass kMost exactly when bytes > kMost − total, so it sticks at kMost from
    // there on.
    total = bytes > kMost - total ? kMost : total + bytes;
  }
  return total;
}

std::string decimal(Total n) {
  std::string digits;
  // A do-while, so that a total of 0 still yields the digit 0.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// n / 2^30 to three significant digits
std::string gibibytes(Total n) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GiB", static_cast<double>(n) / 1073741824.0);
  return text;
}

// One block of `bytes` from the allocator, released at once. The volatile
// store keeps the compiler from eliding the pair.
bool allocator_grants(std::size_t bytes) {
  void* volatile block = std::malloc(bytes);
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

}  // namespace

std::string memory_shortfall(const MemoryRequest& request) {
  const Total total = total_bytes(request.items);
  std::string text = request.call.empty() ? std::string() : request.call + ": ";
  text += "not enough memory";
  if (!request.purpose.empty()) text += " for " + request.purpose;
  // A saturated total is printed as kMost with "over" before it, since the true sum is at least
  // that.
  text += ": " + std::string(total == kMost ? "over " : "") + decimal(total) + " bytes (" + gibibytes(total) +
          ") in all:";
  const char* separator = " ";
  for (const MemoryItem& item : request.items) {
    // Items of zero bytes add nothing and are left out; the first listed item follows a space, the
    // rest follow a comma.
    if (item_bytes(item) == 0) continue;
    text += separator + item.what + " (";
    for (std::size_t count : item.counts) text += std::to_string(count) + " \u00d7 ";
    text += std::to_string(item.bytes) + " bytes)";
    separator = ", ";
  }
  if (!request.cheaper.empty()) text += "; " + request.cheaper;
  return text;
}

void claim_memory(const MemoryRequest& request) {
  const Total total = total_bytes(request.items);
  // Totals beyond ptrdiff_t are refused before the cast to size_t, which could otherwise drop high
  // bits.
  const bool within_one_object = total <= static_cast<Total>(std::numeric_limits<std::ptrdiff_t>::max());
  if (!within_one_object || !can_hold_more(static_cast<std::size_t>(total))) throw MemoryRefused(request);
}

std::optional<std::size_t> available_physical_memory() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return std::nullopt;
  std::optional<std::size_t> available;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      // Clamping the KiB count keeps the multiplication by 1024 within size_t.
      available = static_cast<std::size_t>(
          std::min<unsigned long long>(kib, std::numeric_limits<std::size_t>::max() / 1024));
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
  // Without MemAvailable, the allocator test alone decides.
  if (physical && *physical < bytes) return false;
  return allocator_grants(bytes);
}

bool GrowthRoom::fits(std::size_t items) const {
  const std::size_t largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  const std::size_t count = items + held_back_;
  // Refuses when count·item_bytes_ would exceed ptrdiff_t's maximum, before the product is formed.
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
