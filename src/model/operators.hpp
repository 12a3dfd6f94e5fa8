// Operator sums: ordered lists of terms, each a complex coefficient times a
// product of named local operators. Factors act in list order (the first
// listed acts first), so factors [A, B] stand for coeff · B · A.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace vantrel {

struct OperatorFactor {
  std::string op;
  int site = 0;
};

struct OperatorTerm {
  std::complex<double> coeff{0.0, 0.0};
  std::vector<OperatorFactor> factors;
};

struct LocalOp {
  std::string name;
  int site = 0;
};

struct OpSumExpr {
  OpSumExpr() = default;
  explicit OpSumExpr(const OperatorTerm& term) : terms{term} {}
  std::vector<OperatorTerm> terms;
};

class OpSum {
 public:
  void add_term(const OperatorTerm& term) { terms_.push_back(term); }
  void clear() { terms_.clear(); }
  std::size_t size() const { return terms_.size(); }
  const OperatorTerm& operator[](std::size_t i) const { return terms_[i]; }
  const std::vector<OperatorTerm>& terms() const { return terms_; }

 private:
  std::vector<OperatorTerm> terms_;
};

}  // namespace vantrel
