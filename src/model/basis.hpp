// Abstract Hilbert-space basis: an ascending list of 64-bit state words whose
// positions are the state indices. Immutable after construction; every const
// operation is safe for concurrent readers and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

class Basis {
 public:
  virtual ~Basis() = default;
  // The width tag of one site in a state word: the number of bits of a
  // bit-field site (1 or 2), or −d for a site stored as one base-d digit
  // (spin S, d = round(2S + 1)); 0 for a basis that declares neither.
  virtual int bits_per_site() const { return 0; }
  virtual std::size_t size() const = 0;
  virtual std::uint64_t state(std::size_t index) const = 0;
  virtual std::size_t index(std::uint64_t state) const = 0;
  virtual bool contains(std::uint64_t state) const = 0;
  // The class, N and the sector the basis reads, as a user would recognise it
  // in messages: "SpinHalfBasis(N=9, sz=[0])".
  virtual std::string label() const = 0;
};

}  // namespace vantrel
