// Memory a call is about to hold, claimed before its work so that a request
// the process cannot hold is refused at once (and not after minutes of
// allocation, or by the kernel's out-of-memory killer):
//   total = Σ_items vectors · length · bytes,
// summed exactly in 128 bits. The claim asks the allocator for the total in
// one block and gives it back; a total the address space (or the system's
// commit limit) cannot hold raises MemoryRefused, a std::bad_alloc (Python's
// MemoryError) whose text names the call, what the memory was for and every
// item with its counts:
//   "<call>: not enough memory for <purpose>: <total> bytes (<x> GiB) in all:
//    <what> (<vectors> × <length> × <bytes> bytes), …"
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::detail {

// `vectors` arrays of `length` elements of `bytes` bytes each, described by `what`.
struct MemoryItem {
  std::string what;
  std::size_t vectors = 1;
  std::size_t length = 0;
  std::size_t bytes = 0;
};

// A refused claim. The text is held by a std::runtime_error, whose copies
// share it without throwing.
class MemoryRefused : public std::bad_alloc {
 public:
  explicit MemoryRefused(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.what(); }

 private:
  std::runtime_error message_;
};

namespace memory_request_impl {
using Total = unsigned __int128;

inline std::string decimal(Total n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// n / 2^30 to three significant digits
inline std::string gibibytes(Total n) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GiB", static_cast<double>(n) / 1073741824.0);
  return text;
}

inline constexpr Total kMost = std::numeric_limits<Total>::max();

// vectors · length · bytes, saturating at 2^128 − 1 (which no claim can have)
inline Total item_bytes(const MemoryItem& item) {
  const Total product = Total(item.vectors) * item.length;  // < 2^128
  return item.bytes != 0 && product > kMost / item.bytes ? kMost : product * item.bytes;
}

// Σ item_bytes, saturating likewise
inline Total total_bytes(const std::vector<MemoryItem>& items) {
  Total total = 0;
  for (const MemoryItem& item : items) {
    const Total bytes = item_bytes(item);
    total = bytes > kMost - total ? kMost : total + bytes;
  }
  return total;
}
}  // namespace memory_request_impl

// The refusal text (also the message of MemoryRefused).
inline std::string memory_shortfall(const std::string& call, const std::string& purpose,
                                    const std::vector<MemoryItem>& items) {
  using namespace memory_request_impl;
  const Total total = total_bytes(items);
  std::string text = call + ": not enough memory for " + purpose + ": " + decimal(total) + " bytes (" +
                     gibibytes(total) + ") in all:";
  const char* separator = " ";
  for (const MemoryItem& item : items) {
    if (item_bytes(item) == 0) continue;
    text += separator + item.what + " (" + std::to_string(item.vectors) + " \u00d7 " + std::to_string(item.length) +
            " \u00d7 " + std::to_string(item.bytes) + " bytes)";
    separator = ", ";
  }
  return text;
}

// Claims the items' total in one block and releases it; MemoryRefused when it
// cannot be had (a total beyond one object's size never can). The volatile
// store keeps the compiler from eliding the pair.
inline void claim_memory(const std::string& call, const std::string& purpose, const std::vector<MemoryItem>& items) {
  using namespace memory_request_impl;
  const Total total = total_bytes(items);
  if (total == 0) return;
  if (total <= static_cast<Total>(std::numeric_limits<std::ptrdiff_t>::max())) {
    void* volatile block = std::malloc(static_cast<std::size_t>(total));
    if (block != nullptr) {
      std::free(block);
      return;
    }
  }
  throw MemoryRefused(memory_shortfall(call, purpose, items));
}

}  // namespace vantrel::detail
