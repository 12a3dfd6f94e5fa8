// The dense matrix of a matrix-free Hamiltonian, read off column by column,
//   M[i][j] = (H·e_j)_i,
// for comparison with independent references, and the residual norm
//   ‖H v − λ v‖ of a host vector v, summed in double.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "dense_reference.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::test {

template <class Ham>
Dense dense_of(const Ham& H) {
  using Real = typename Ham::real_type;
  const std::size_t n = H.dimension();
  Dense m = zeros(n);
  VectorViewT<Real> x("x", n), y("y", n);
  for (std::size_t j = 0; j < n; ++j) {
    // x = e_j, y = H·e_j
    Kokkos::deep_copy(x, Kokkos::complex<Real>(0));
    x(j) = Kokkos::complex<Real>(1);
    H.apply(x, y);
    for (std::size_t i = 0; i < n; ++i) m[i][j] = cd(y(i).real(), y(i).imag());
  }
  return m;
}

template <class Ham, class Real>
double residual_norm(const Ham& H, const std::vector<std::complex<Real>>& v, double lambda) {
  std::vector<std::complex<Real>> hv(v.size());
  H.apply(v.data(), hv.data());
  double sum = 0;  // Σ_i |(Hv)_i − λ v_i|²
  for (std::size_t i = 0; i < v.size(); ++i)
    sum += std::norm(std::complex<double>(hv[i]) - lambda * std::complex<double>(v[i]));
  return std::sqrt(sum);
}

}  // namespace vantrel::test
