// Spin-S basis. With d = 2S + 1 levels per site (S a positive multiple of
// 1/2) a word s < d^N has the digits  s_k = floor(s / d^k) mod d  and total
// spin projection
//   Sz(s) = Σ_{k=0}^{N−1} (s_k − S),
// and a constraint Sz = x keeps the words with 2·Sz = trunc(2x). Every term
// s_k − S is a half-integer and the sum is exact, so
//   2·Sz(s) = 2·D(s) − N(d − 1),   D(s) = Σ_k s_k,
// and the sector is the words with digit sum D = (trunc(2x) + N(d−1)) / 2,
// listed directly.
#include "model/spin_s_basis.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "model/digit_sum_words.hpp"
#include "model/spin_value.hpp"
#include "model/state_list.hpp"

namespace vantrel {

using detail::StateWord;

namespace {
// d = round(2S + 1), halves away from zero; 0 when that is not an int (the
// constructor then refuses the spin, after its N check).
double rounded_levels(double spin) { return std::round(2.0 * spin + 1.0); }
bool levels_fit_int(double d) { return d > -2147483649.0 && d < 2147483648.0; }
int levels_per_site(double spin) {
  const double d = rounded_levels(spin);
  return levels_fit_int(d) ? static_cast<int>(d) : 0;
}
}  // namespace

SpinSBasis::SpinSBasis(int n_sites, double spin, const Sector& constraints)
    : ListedBasis(n_sites, constraints), S(spin), d(levels_per_site(spin)) {
  if (N < 1) throw std::runtime_error("SpinSBasis: N must be > 0.");
  // Only a positive multiple of 1/2 has 2S + 1 levels m = −S … S to list (the
  // rounded level count of S = 0.3 would list spin-1/2 words under S = 0.3);
  // a level count beyond int describes no space that could be listed.
  if (!detail::spin_is_half_multiple(S))
    throw std::invalid_argument("SpinSBasis: spin S must be a positive multiple of 1/2 (e.g., 0.5, 1.0, 1.5, 2.0), not " +
                                detail::shortest_text(S) + ".");
  detail::check_sz_values(sector.sz, "SpinSBasis");
  if (!levels_fit_int(rounded_levels(S))) throw std::length_error("vector::reserve");
  if (is_complete()) {
    build_full_basis();
  } else {
    build_sz_basis();
  }
}

std::string SpinSBasis::label() const {
  if (sector.sz.empty()) return detail::basis_label("SpinSBasis", N, {{"S", detail::shortest_text(S)}});
  return detail::basis_label("SpinSBasis", N,
                             {{"S", detail::shortest_text(S)}, {"sz", detail::listed_values(sector.sz)}});
}

// d^N as an unsigned 64-bit number (d read as unsigned). A true product of
// 2^64 or more cannot be listed: it is refused like any list too long to reserve.
StateWord SpinSBasis::state_count() const {
  const auto radix = static_cast<StateWord>(d);
  if (radix <= 1) return radix;  // 0^N = 0, 1^N = 1
  StateWord count = 1;
  for (int k = 0; k < N; ++k) {
    if (__builtin_mul_overflow(count, radix, &count)) throw std::length_error("vector::reserve");
  }
  return count;
}

void SpinSBasis::build_full_basis() {
  detail::enumerate_complete(states, state_count(), [this] { return label(); });
}

void SpinSBasis::build_sz_basis() {
  state_count();  // refuses d^N of 2^64 or more
  // target 2·Sz = trunc(2·sz[0]); a value beyond int selects nothing
  const std::optional<int> target = detail::int_target(2.0 * sector.sz.front());
  if (!target) return;
  // D = (target + N(d−1)) / 2 when that is a whole number in 0 ... N(d−1)
  const std::int64_t top = static_cast<std::int64_t>(N) * (d - 1);
  const std::int64_t twice_digit_sum = *target + top;
  if (twice_digit_sum < 0 || twice_digit_sum % 2 != 0 || twice_digit_sum / 2 > top) return;
  const auto digit_sum = static_cast<StateWord>(twice_digit_sum / 2);
  const auto radix = static_cast<StateWord>(d);
  detail::reserve_states(states, detail::count_digit_sum_words(N, radix, digit_sum), [this] { return label(); });
  detail::append_digit_sum_words(states, N, radix, digit_sum);
}

int SpinSBasis::compute_sz2(std::uint64_t word) const {
  const auto radix = static_cast<StateWord>(d);
  if (radix == 0) throw std::domain_error("SpinSBasis::compute_sz2: a site without levels has no Sz");
  // Σ_k (s_k − S), peeling the least significant digit off each step
  double sum = 0.0;
  for (int k = 0; k < N; ++k) {
    sum += static_cast<double>(word % radix) - S;
    word /= radix;
  }
  // round(2·Sz), halves away from zero
  return static_cast<int>(std::round(2.0 * sum));
}

}  // namespace vantrel
