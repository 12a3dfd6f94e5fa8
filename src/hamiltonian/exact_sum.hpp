// The one summation rule for what H holds: its diagonal elements, the
// coefficients of merged records, and the test of which terms cancel.
//
// Σ x_i is carried exactly as non-overlapping partials p_1, …, p_n of
// increasing magnitude (Shewchuk's expansion): adding x runs it through the
// partials with the exact two-sum
//   hi = fl(x + p),  lo = (x − (hi − b)) + (p − b),  b = hi − x,
//   x + p = hi + lo exactly for any magnitudes,
// keeping each nonzero lo and carrying hi on. Hence
//   is_zero():  Σ x_i = 0 exactly ⇔ no partial is left;
//   rounded():  Σ x_i rounded once to the nearest double (ties to even), by
//               adding the partials from the largest down until one addition
//               is inexact, then correcting a half-way case with the sign of
//               the next partial.
//   rounded_to<float>(e): 2^−e·Σ x_i rounded once to the nearest float. With
//               d = rounded(), fl32(2^−e·d) is fl32(2^−e·Σ x_i) unless 2^−e·d
//               is a half-way point m between two floats and Σ x_i ≠ d: the
//               nearest-double step moved the sum onto m, and the tie is then
//               decided by the sign of Σ x_i − d, not by the even neighbour
//               (any other d lies on the same side of every half-way point as
//               the sum, rounding being monotonic).
// So a set of terms that cancels leaves exactly 0 (not a residue of the
// rounding of large partial sums), and any other sum is the sum of the exact
// values rounded once, whatever the order and size of its terms.
//
// The partials live in a fixed buffer (no allocation per sum: the diagonal
// passes form one sum per row); a sum that needs more partials than it holds,
// which takes terms spread over hundreds of binary orders, continues in a
// heap vector.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace vantrel::detail {

class ExactSum {
 public:
  ExactSum() = default;
  ExactSum(const ExactSum& other) { *this = other; }
  ExactSum& operator=(const ExactSum& other) {
    if (this == &other) return *this;
    heap_ = other.heap_;
    top_ = other.top_;
    n_ = other.n_;
    capacity_ = other.capacity_;
    p_ = heap_.empty() ? local_ : heap_.data();
    std::copy(other.p_, other.p_ + n_, p_);
    return *this;
  }

  void add(double x) {
    // x through the partials below the top, then through the top; the top is
    // carried on its own so that the common case (sums that stay exact in one
    // double) is one addition long
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const double hi = two_sum(x, p_[i], p_[kept]);
      if (p_[kept] != 0.0) ++kept;
      x = hi;
    }
    double lo;
    top_ = two_sum(x, top_, lo);
    if (lo != 0.0) {
      if (kept == capacity_) grow();
      p_[kept++] = lo;
    }
    if (kept > 0 && top_ == 0.0) top_ = p_[--kept];  // the partials cancelled at the top
    n_ = kept;
  }

  bool is_zero() const { return top_ == 0.0; }

  double rounded() const {
    std::size_t i = n_;
    double hi = top_, lo = 0.0;
    // hi + lo = top + p_{n−1} + … + p_i exactly, the first inexact addition stopping the descent
    while (i > 0) {
      const double x = hi, y = p_[--i];
      hi = x + y;
      lo = y - (hi - x);
      if (lo != 0.0) break;
    }
    // hi was rounded to even on a tie (lo = ±½ ulp): the partials below decide
    // the tie's side, so step by 2·lo when they point the same way as lo
    if (i > 0 && ((lo < 0.0 && p_[i - 1] < 0.0) || (lo > 0.0 && p_[i - 1] > 0.0))) {
      const double step = 2.0 * lo, moved = hi + step;
      if (moved - hi == step) hi = moved;
    }
    return hi;
  }

  // 2^−e·Σ x_i rounded once to Real; for double, 2^−e·rounded() as ever
  template <class Real>
  Real rounded_to(int e = 0) const {
    static_assert(std::is_same_v<Real, double> || std::is_same_v<Real, float>);
    const double d = rounded();
    const double scaled = e == 0 ? d : std::ldexp(d, -e);
    if constexpr (std::is_same_v<Real, double>) {
      return scaled;
    } else {
      const float f = static_cast<float>(scaled);
      if (static_cast<double>(f) == scaled || std::isnan(scaled)) return f;
      // the float g on the other side of `scaled`; 2^128 stands for an
      // infinite one in the half-way point, which it is for rounding
      const float g = std::nextafter(f, static_cast<double>(f) < scaled ? std::numeric_limits<float>::infinity()
                                                                        : -std::numeric_limits<float>::infinity());
      const auto finite = [](float x) { return std::isinf(x) ? std::copysign(0x1p128, x) : static_cast<double>(x); };
      if (scaled != 0.5 * (finite(f) + finite(g))) return f;  // not half-way: f is the nearest
      const int side = sign_of_difference(d);
      if (side == 0) return f;  // exactly half-way: f is the even one
      return (side > 0) == (finite(g) > finite(f)) ? g : f;
    }
  }

  // the sign of Σ x_i − y, exactly: the top partial of the sum with −y
  int sign_of_difference(double y) const {
    ExactSum rest = *this;
    rest.add(-y);
    return (rest.top_ > 0.0) - (rest.top_ < 0.0);
  }

  // The partials, largest first (top first): Σ of them is Σ x_i exactly.
  template <class Visit>
  void for_each_partial(const Visit& visit) const {
    if (top_ == 0.0) return;
    visit(top_);
    for (std::size_t i = n_; i > 0; --i) visit(p_[i - 1]);
  }

 private:
  static constexpr std::size_t kLocal = 8;

  // hi = fl(a + b) and lo with a + b = hi + lo exactly, for any magnitudes (Knuth)
  static double two_sum(double a, double b, double& lo) {
    const double hi = a + b, back = hi - a;
    lo = (a - (hi - back)) + (b - back);
    return hi;
  }

  void grow() {
    if (heap_.empty()) heap_.assign(p_, p_ + capacity_);
    heap_.resize(2 * capacity_);
    p_ = heap_.data();
    capacity_ = heap_.size();
  }

  double top_ = 0.0;            // the largest partial (0 for an empty sum)
  double local_[kLocal];        // the partials below it, increasing
  std::vector<double> heap_;
  double* p_ = local_;
  std::size_t n_ = 0, capacity_ = kLocal;
};

}  // namespace vantrel::detail
