// Permutation that lists eigenvalues in ascending order:
//   idx = (0, 1, …, n−1) sorted so that keys[idx[0]] ≤ keys[idx[1]] ≤ …
// The sort is std::sort (introsort, not stable), so equal keys come out in an
// unspecified order. NaN keys are ordered after every number: a plain `<` is
// not a strict weak ordering once a NaN is present, and std::sort may then
// read outside the range. For NaN-free keys the comparisons, and hence the
// permutation, are exactly those of `<`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace vantrel::detail::linalg {

// Idx is the index type (64-bit for lists as long as a basis); the
// comparisons, and so the permutation, do not depend on it.
template <class Real, class Idx = std::int32_t>
std::vector<Idx> ascending_order(const std::vector<Real>& keys) {
  std::vector<Idx> idx(keys.size());
  std::iota(idx.begin(), idx.end(), Idx{0});
  // key_before(a, b): a < b, with every NaN after every number and NaNs equivalent.
  auto key_before = [&keys](Idx a, Idx b) {
    const Real ka = keys[a];
    const Real kb = keys[b];
    return ka < kb || (!std::isnan(ka) && std::isnan(kb));
  };
  std::sort(idx.begin(), idx.end(), key_before);
  return idx;
}

}  // namespace vantrel::detail::linalg
