// Memory a call will hold, counted before its first H-application so that a
// request the process cannot hold fails at once instead of after the work:
//   bytes = Σ_i count_i · bytes_i,
// every product and the sum checked against the largest object size. `claim()`
// then asks the allocator for the whole sum in one block and gives it back: a
// block the address space (or the system's commit limit) cannot hold raises
// std::bad_alloc there, and a count whose byte size does not even fit in one
// object raises std::length_error naming the item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace vantrel::thermo {

class MemoryBudget {
 public:
  // Adds (product of `counts`) items of `bytes_each` bytes, described by `what`.
  MemoryBudget& add(const std::string& what, std::initializer_list<std::size_t> counts, std::size_t bytes_each) {
    std::size_t bytes = bytes_each;
    for (std::size_t count : counts) bytes = times(what, bytes, count);
    if (bytes > kLargest - total_) throw std::length_error(what + " do not fit in memory together with the rest");
    total_ += bytes;
    return *this;
  }

  std::size_t bytes() const { return total_; }

  // One block of bytes() from the allocator, released at once: std::bad_alloc
  // when it cannot be had. The volatile store keeps the compiler from
  // eliding the pair.
  void claim() const {
    if (total_ == 0) return;
    void* volatile block = std::malloc(total_);
    if (block == nullptr) throw std::bad_alloc();
    std::free(block);
  }

 private:
  static constexpr std::size_t kLargest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

  static std::size_t times(const std::string& what, std::size_t a, std::size_t b) {
    if (a != 0 && b > kLargest / a) throw std::length_error(what + " need more bytes than one address space holds");
    return a * b;
  }

  std::size_t total_ = 0;
};

}  // namespace vantrel::thermo
