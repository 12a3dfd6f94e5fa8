// The message of the exception a call throws, for tests that pin down both
// the exception type and its text.
#pragma once

#include <exception>
#include <string>

namespace vantrel::test {

// what() of the E that f() throws; "no error" when it returns, and
// "other exception: " + what() when it throws something that is not an E.
template <class E = std::exception, class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no error";
}

}  // namespace vantrel::test
