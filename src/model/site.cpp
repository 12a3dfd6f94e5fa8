/*
 * Gives the base `compile`, which refuses every term by throwing, and the range check that
 * bit-field site models run before reading or setting a site's bits.
 */
#include "model/site.hpp"

#include <stdexcept>

namespace vantrel {

std::vector<Instruction> Site::compile(const OperatorTerm&) const {
  throw std::runtime_error("VM Compilation not implemented for this Site type.");
}

namespace detail {

void require_site_in_word(const char* site_class, int site, int bits_per_site) {
  // sites per word = 64 / bits_per_site; valid sites are 0 … sites − 1
  const int sites_per_word = 64 / bits_per_site;
  // With 2 bits per site there are 32 sites, so sites 0 to 31 pass while 32 and any negative site
  // throw.
  if (site >= 0 && site < sites_per_word) return;
  throw std::invalid_argument(std::string(site_class) + ": site " + std::to_string(site) +
                              " is outside the 64-bit state word (valid sites are 0 to " +
                              std::to_string(sites_per_word - 1) + ").");
}

}  // namespace detail
}  // namespace vantrel
