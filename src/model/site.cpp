#include "model/site.hpp"

#include <stdexcept>

namespace vantrel {

std::vector<Instruction> Site::compile(const OperatorTerm&) const {
  throw std::runtime_error("VM Compilation not implemented for this Site type.");
}

}  // namespace vantrel
