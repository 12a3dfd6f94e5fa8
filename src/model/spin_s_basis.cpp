// Spin-S basis. With d = round(2S + 1) levels per site a word s < d^N has the
// digits  s_k = floor(s / d^k) mod d  and total spin projection
//   Sz(s) = Σ_{k=0}^{N−1} (s_k − S),
// and a constraint Sz = x keeps the words with round(2·Sz) = trunc(2x).
//
// For a spin with 2S = d − 1 (S = 0, 1/2, 1, ...) every term s_k − S is a
// half-integer and the sum is exact, so
//   2·Sz(s) = 2·D(s) − N(d − 1),   D(s) = Σ_k s_k,
// and the sector is the words with digit sum D = (trunc(2x) + N(d−1)) / 2,
// listed directly. Any other S (its rounded level count not 2S + 1) has its
// Sz summed in floating point digit by digit, and every word is tested.
#include "model/spin_s_basis.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "model/digit_sum_words.hpp"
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
  // A spin that is not a number, or whose level count exceeds int, describes
  // no space that could be listed.
  if (std::isnan(S)) throw std::invalid_argument("SpinSBasis: spin S must be a number.");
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
  const StateWord count = state_count();
  // target 2·Sz = trunc(2·sz[0]); NaN or an unreachable value selects nothing
  const std::optional<int> target = detail::int_target(2.0 * sector.sz.front());
  const bool exact_half_integer_spin = d >= 2 && 2.0 * S + 1.0 == static_cast<double>(d);
  if (exact_half_integer_spin) {
    // D = (target + N(d−1)) / 2 when that is a whole number in 0 ... N(d−1)
    if (!target) return;
    const std::int64_t top = static_cast<std::int64_t>(N) * (d - 1);
    const std::int64_t twice_digit_sum = *target + top;
    if (twice_digit_sum < 0 || twice_digit_sum % 2 != 0 || twice_digit_sum / 2 > top) return;
    const auto digit_sum = static_cast<StateWord>(twice_digit_sum / 2);
    const auto radix = static_cast<StateWord>(d);
    detail::reserve_states(states, detail::count_digit_sum_words(N, radix, digit_sum), [this] { return label(); });
    detail::append_digit_sum_words(states, N, radix, digit_sum);
    return;
  }
  // Every word is tested, twice: once to count the sector, once to list it. A
  // scan of 2^61 words or more is refused like a list too long to reserve.
  if (count / 2 > detail::kMaxListLength) throw std::length_error("vector::reserve");
  auto in_sector = [&](StateWord s) { return target && compute_sz2(s) == *target; };
  StateWord held = 0;
  for (StateWord s = 0; s < count; ++s) held += in_sector(s) ? 1 : 0;
  detail::reserve_states(states, held, [this] { return label(); });
  for (StateWord s = 0; s < count; ++s) {
    if (in_sector(s)) states.push_back(s);
  }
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
