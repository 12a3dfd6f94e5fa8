// The one rule for every sum over the elements of a vector (inner products,
// norms, projection and orthogonalisation coefficients): it is accumulated in
// Accumulator<T> and rounded to T once, at the end,
//   s = round_T( Σ_i widened(a_i) ∘ widened(b_i) ),
// where Accumulator<T> is double precision for single-precision T (real or
// complex) and T itself for double precision, whose sums are unchanged.
//
// Why: a float sum of n terms carries an error that grows with n (n·2^−24 at
// worst, ~√n·2^−24 typically, per thread's partial sum), so at D ~ 10^7 it
// reaches 10^−3 – 10^−1. A product of two floats is exact in double (24 + 24
// significant bits < 53), so with the terms formed and added in double the
// error is the double sum's (n·2^−53, far below one float rounding for any n
// that fits in memory) plus the final rounding to float: a single-precision
// inner product is then accurate to float rounding at any size and thread
// count. On these memory-bound loops the widening costs nothing measurable.
//
//   Accumulator<T>       double / Kokkos::complex<double> / std::complex<double>
//                        for float / Kokkos::complex<float> / std::complex<float>,
//                        T otherwise;
//   widened(x):          x in Accumulator<T> (exact);
//   rounded<T>(s):       s rounded to T (the identity for double);
//   dot_term(a, b):      conj(a)·b = (a_r·b_r + a_i·b_i) + i(a_r·b_i − a_i·b_r)
//                        formed in Accumulator<C>, the term of every inner product.
#pragma once

#include <Kokkos_Core.hpp>

#include <complex>

namespace vantrel::kernels {

template <class T>
struct AccumulatorOf {
  using type = T;
};
template <>
struct AccumulatorOf<float> {
  using type = double;
};
template <class R>
struct AccumulatorOf<Kokkos::complex<R>> {
  using type = Kokkos::complex<typename AccumulatorOf<R>::type>;
};
template <class R>
struct AccumulatorOf<std::complex<R>> {
  using type = std::complex<typename AccumulatorOf<R>::type>;
};

template <class T>
using Accumulator = typename AccumulatorOf<T>::type;

namespace accumulator_detail {
template <class T>
constexpr bool kComplex = false;
template <class R>
constexpr bool kComplex<Kokkos::complex<R>> = true;
template <class R>
constexpr bool kComplex<std::complex<R>> = true;
}  // namespace accumulator_detail

// x in the accumulator's precision, exactly.
template <class T>
inline Accumulator<T> widened(const T& x) {
  using A = Accumulator<T>;
  if constexpr (accumulator_detail::kComplex<T>) {
    using R = typename A::value_type;
    return A(R(x.real()), R(x.imag()));
  } else {
    return A(x);
  }
}

// A finished sum rounded once to the working type T.
template <class T>
inline T rounded(const Accumulator<T>& s) {
  if constexpr (accumulator_detail::kComplex<T>) {
    using R = typename T::value_type;
    return T(R(s.real()), R(s.imag()));
  } else {
    return T(s);
  }
}

// conj(a)·b = (a_r·b_r + a_i·b_i) + i(a_r·b_i − a_i·b_r), formed in the
// accumulator's precision: every product exact for float parts.
template <class C>
inline Accumulator<C> dot_term(const C& a, const C& b) {
  const Accumulator<C> x = widened(a), y = widened(b);
  return Accumulator<C>(x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real());
}

}  // namespace vantrel::kernels
