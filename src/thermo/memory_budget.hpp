// Memory a call will hold, counted before its first H-application so that a
// request the process cannot hold fails at once instead of after the work:
//   bytes = Σ_i count_i · bytes_i,
// every product and the sum checked against the largest object size. `claim()`
// then asks the allocator for the whole sum in one block and gives it back: a
// block the address space (or the system's commit limit) cannot hold raises
// OutOfMemory, a std::bad_alloc whose message names the total and every item
// with its counts, and a count whose byte size does not even fit in one
// object raises std::length_error naming the item.
// claim_memory() is the short form for a call whose memory is a few lists of
// long vectors: the call's name, (what, vectors, length, bytes) items and the
// cheaper road, and every refusal (an overflow too) is OutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::thermo {

// std::bad_alloc (Python's MemoryError) that says what did not fit. The text
// is held by a std::runtime_error, whose copies share it without throwing.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.what(); }

 private:
  std::runtime_error message_;
};

class MemoryBudget {
 public:
  // Adds (product of `counts`) items of `bytes_each` bytes, described by `what`.
  MemoryBudget& add(const std::string& what, std::initializer_list<std::size_t> counts, std::size_t bytes_each) {
    std::size_t bytes = bytes_each;
    for (std::size_t count : counts) bytes = times(what, bytes, count);
    if (bytes > kLargest - total_) throw std::length_error(what + " do not fit in memory together with the rest");
    total_ += bytes;
    items_.push_back({what, std::vector<std::size_t>(counts), bytes_each, bytes});
    return *this;
  }

  // What the memory is for, named first in the message of a failed claim.
  MemoryBudget& purpose(const std::string& text) {
    purpose_ = text;
    return *this;
  }

  // The call that claims (the message's lead, "call: …") and the cheaper
  // road the message ends with ("…; road"); neither when left empty.
  MemoryBudget& call(const std::string& name) {
    call_ = name;
    return *this;
  }
  MemoryBudget& cheaper(const std::string& road) {
    cheaper_ = road;
    return *this;
  }

  std::size_t bytes() const { return total_; }

  // One block of bytes() from the allocator, released at once: OutOfMemory
  // when it cannot be had. The volatile store keeps the compiler from
  // eliding the pair.
  void claim() const {
    if (total_ == 0) return;
    void* volatile block = std::malloc(total_);
    if (block == nullptr) throw OutOfMemory(shortfall());
    std::free(block);
  }

  // "[call: ]not enough memory for <purpose>: N bytes (x GiB) in all: item
  // (c1 × c2 × b bytes), …[; cheaper road]", the items that take any memory,
  // in the order added.
  std::string shortfall() const {
    std::string text = (call_.empty() ? std::string() : call_ + ": ") + "not enough memory" +
                       (purpose_.empty() ? std::string() : " for " + purpose_) + ": " + std::to_string(total_) +
                       " bytes (" + gibibytes(total_) + ") in all:";
    const char* separator = " ";
    for (const Item& item : items_) {
      if (item.bytes == 0) continue;
      text += separator + item.what + " (";
      for (std::size_t count : item.counts) text += std::to_string(count) + " \u00d7 ";
      text += std::to_string(item.bytes_each) + " bytes)";
      separator = ", ";
    }
    if (!cheaper_.empty()) text += "; " + cheaper_;
    return text;
  }

 private:
  struct Item {
    std::string what;
    std::vector<std::size_t> counts;
    std::size_t bytes_each;
    std::size_t bytes;
  };

  static constexpr std::size_t kLargest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

  static std::size_t times(const std::string& what, std::size_t a, std::size_t b) {
    if (a != 0 && b > kLargest / a) throw std::length_error(what + " need more bytes than one address space holds");
    return a * b;
  }

  // bytes / 2^30 to three significant digits
  static std::string gibibytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GiB", static_cast<double>(bytes) / 1073741824.0);
    return text;
  }

  std::string purpose_, call_, cheaper_;
  std::size_t total_ = 0;
  std::vector<Item> items_;
};

// One part of a call's memory: `vectors` vectors of `length` elements of
// `bytes` bytes each, held for `what`.
struct MemoryItem {
  std::string what;
  std::size_t vectors, length, bytes;
};

// Claims, before the call's first step, the memory of `items` together, and
// refuses with OutOfMemory (Python's MemoryError) when the process cannot
// hold it:
//   "<call>: not enough memory: N bytes (x GiB) in all:
//    <what> (vectors × length × bytes bytes), …; <cheaper>"
// A total beyond one address space is refused the same way.
inline void claim_memory(const std::string& call, const std::vector<MemoryItem>& items, const std::string& cheaper) {
  MemoryBudget budget;
  budget.call(call).cheaper(cheaper);
  try {
    for (const MemoryItem& item : items) budget.add(item.what, {item.vectors, item.length}, item.bytes);
  } catch (const std::length_error& beyond) {
    throw OutOfMemory(call + ": not enough memory: " + beyond.what() + "; " + cheaper);
  }
  budget.claim();
}

}  // namespace vantrel::thermo
