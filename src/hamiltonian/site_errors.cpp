#include "hamiltonian/site_errors.hpp"

#include <cstddef>
#include <cstdint>

#include "hamiltonian/row_blocks.hpp"

namespace vantrel::detail {

namespace {
// Term applied to word s factor by factor, as the diagonal pass does; only
// whether a factor raises matters here.
void apply_term(const Site& site, const OperatorTerm& term, std::uint64_t s) {
  for (const OperatorFactor& f : term.factors) {
    const ApplyResult r = site.apply(f.op, f.site, s);
    if (!r.ok) return;
    s = r.new_state;
  }
}
}  // namespace

// The rows in blocks (row_blocks.hpp): the lowest failing row's error.
std::exception_ptr first_apply_error(const Basis& basis, const Site& site, const std::vector<OperatorTerm>& terms) {
  const std::size_t dim = basis.size();
  if (dim == 0 || terms.empty()) return nullptr;
  return first_row_error("vantrel::site_errors", dim, terms.size() + 1,
                         [&](std::size_t, std::size_t lo, std::size_t hi, const auto& stop) {
                           for (std::size_t i = lo; i < hi; ++i) {
                             const std::uint64_t s = basis.state(i);
                             for (const OperatorTerm& term : terms) apply_term(site, term, s);
                             if (stop()) return;
                           }
                         });
}

}  // namespace vantrel::detail
