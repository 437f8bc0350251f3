/*
 * Asks two compiled copies of one pattern the same question and gives each result as text, so that
 * a match, a miss and an exception are compared as strings.
 */
#include "library_pair.h"

#include <exception>
#include <utility>

#include "engine/engine_probe.h"

namespace regex_campaign {
namespace {

std::string outcome(regex_ext::compiled_pattern& pattern, const std::string& subject) {
  try {
    // The size goes along because a subject may hold zero bytes.
    return pattern.is_match_host_text(subject.c_str(), subject.size()) ? "1" : "0";
  } catch (const std::exception& failure) {
    return std::string("error: ") + failure.what();
  }
}

}  // namespace

library_pair::library_pair(const std::string& pattern)
    : jit_tier_(regex_ext::compiled_pattern::create_from_utf8(
          pattern,
          regex_ext::pattern_option::ignore_case | regex_ext::pattern_option::jit_when_reused)),
      interpreter_(regex_ext::compiled_pattern::create_from_utf8(
          pattern, regex_ext::pattern_option::ignore_case)) {}

answer_pair library_pair::test(const std::string& subject) {
  // The count is read again before the interpreter copy runs, so only the first copy's test can
  // change it.
  const unsigned long jit_answers_before = regex_ext::answers_on_this_thread().jit;
  std::string jit_tier = outcome(*jit_tier_, subject);
  const bool jit_answered = regex_ext::answers_on_this_thread().jit != jit_answers_before;
  return {std::move(jit_tier), outcome(*interpreter_, subject), jit_answered};
}

bool jit_tier_differs(const std::string& pattern, const std::string& subject) {
  library_pair pair(pattern);
  // Warm-up answers are dropped: a difference that shows only during them does not count.
  for (int n = 0; n < tests_on_the_interpreter; ++n) pair.test(subject);
  return pair.test(subject).differ();
}

}  // namespace regex_campaign
