// Patterns that push PCRE's recursion, backtracking and compilation, each
// with the subjects it is run on, what it answers where no run-time limit
// stops it, and how deep PCRE's matcher recurses for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace regex_stress {

struct adversarial_case {
  const char* name;
  std::string pattern;
  // The subject of about the given size in bytes.
  std::function<std::string(std::size_t)> subject;
  // The answer where no limit stops the match.
  int answer;
  // Recursion levels the interpreter needs for a subject of that size
  // (measured with PCRE's own limit, rounded up).
  std::function<std::size_t(std::size_t)> levels;
  // The subject sizes worth running: each costs well under a second.
  std::vector<std::size_t> sizes;
};

const std::vector<adversarial_case>& adversarial_cases();

// What a call may answer on a thread with stack_bytes of stack. Where the
// interpreter surely fits in the stack, only the answer; elsewhere the
// stack-sized recursion limit may stop the match, which then answers 0,
// unless the JIT, on a stack of its own, gets through. Never 1 for a subject
// that does not match.
bool acceptable(const adversarial_case& c, std::size_t size, std::size_t stack_bytes,
                const std::string& outcome);

}  // namespace regex_stress
