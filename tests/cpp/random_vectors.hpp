// A complex vector of independent standard normal parts, the same for a seed.
#pragma once

#include <cstddef>
#include <random>

#include "base/precision.hpp"

namespace vantrel {

template <class Real = double>
VectorViewT<Real> random_vector(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  VectorViewT<Real> v("v", n);
  for (std::size_t i = 0; i < n; ++i) v(i) = Kokkos::complex<Real>(Real(g(rng)), Real(g(rng)));
  return v;
}

}  // namespace vantrel
