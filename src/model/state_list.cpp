// Texts of the state-list allocation error.
#include "model/state_list.hpp"

#include <charconv>

namespace vantrel::detail {

namespace {

// Joins the formatted values into "[a, b, c]"; an empty vector gives "[]".
template <class T, class Format>
std::string bracketed(const std::vector<T>& values, Format format) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += format(values[i]);
  }
  return text + "]";
}

}  // namespace

// Builds a label such as "SpinSBasis(N=4, S=1)" from one field ("S", "1"), or just
// "SpinSBasis(N=4)" when there are no fields.
std::string basis_label(std::string_view name, int N, std::initializer_list<LabelField> fields) {
  std::string label = std::string(name) + "(N=" + std::to_string(N);
  for (const auto& [field, value] : fields) label += ", " + std::string(field) + "=" + value;
  return label + ")";
}

std::string listed_values(const std::vector<int>& values) {
  return bracketed(values, [](int v) { return std::to_string(v); });
}

std::string listed_values(const std::vector<double>& values) {
  return bracketed(values, shortest_text);
}

std::string shortest_text(double value) {
  // 32 characters hold any shortest round-trip form of a double (at most 24), so to_chars fits and
  // its end pointer marks the text.
  std::array<char, 32> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return std::string(digits.data(), end);
}

std::string allocation_message(const std::string& label, StateWord count) {
  // The byte count is the count times 8 (the size of one word): 10 states give "80 bytes".
  return label + ": " + std::to_string(count) + " states need " + std::to_string(count * sizeof(StateWord)) +
         " bytes, more than memory allows";
}

}  // namespace vantrel::detail
