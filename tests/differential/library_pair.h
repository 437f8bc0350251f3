// One pattern on the library's own path twice, as a statement's cached
// pattern: one copy moves to PCRE's JIT after its first match tests, as the
// SQL function's does; the other stays on the interpreter, whose answer is
// the one the library must give.
#pragma once

#include <memory>
#include <string>

#include "jit_rows.h"
#include "pattern/compiled_pattern.h"

namespace regex_campaign {

// The match tests a cached pattern answers before the JIT answers the next.
using regex_test::tests_on_the_interpreter;

struct answer_pair {
  std::string jit_tier;       // "0", "1" or the text of what was raised
  std::string interpreter;    // the same
  bool jit_answered = false;  // the JIT tier's answer came from the JIT

  bool differ() const { return jit_tier != interpreter; }
};

class library_pair {
 public:
  explicit library_pair(const std::string& pattern);

  // The next match test on both copies.
  answer_pair test(const std::string& subject);

 private:
  std::unique_ptr<regex_ext::compiled_pattern> jit_tier_;
  std::unique_ptr<regex_ext::compiled_pattern> interpreter_;
};

// Whether the JIT tier, after tests_on_the_interpreter warm-up tests on subject,
// answers the next test on it differently from the interpreter.
bool jit_tier_differs(const std::string& pattern, const std::string& subject);

}  // namespace regex_campaign
