// The words a pattern is made and fails with, shared by the engine, which
// reads the options and raises the errors, and the pattern's public face,
// which hands both on to its callers.
#pragma once

#include <exception>
#include <string>

namespace regex_ext {

// A pattern that is missing or that the engine rejects. Its message is UTF-8.
class regex_error : public std::exception {
 public:
  explicit regex_error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The options a pattern is made with, as a set of flags.
enum class pattern_option : unsigned {
  none = 0,
  ignore_case = 1u << 0,
  // Once the pattern has answered a number of match tests, it is compiled to
  // machine code with PCRE's JIT, which answers the same much faster.
  jit_when_reused = 1u << 1,
};
constexpr pattern_option operator|(pattern_option a, pattern_option b) noexcept {
  return static_cast<pattern_option>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(pattern_option set, pattern_option flag) noexcept {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

}  // namespace regex_ext
