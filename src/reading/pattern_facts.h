// What the library must know of a pattern before and after the engine
// compiles it, from one reading of its items: made once per compile, before
// pcre_compile (the stack it may take depends on them), and kept with the
// code for the JIT's admission later.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace regex_ext {

// The stack one step of turning the pattern into code may take on the
// calling thread (docs/internals.md, "Stack thresholds").
struct stack_estimate {
  // What a Release build was measured to take at most: a base and a KiB a
  // byte of pattern, never more than the bound.
  std::size_t estimate;
  // The most the step can take in any build, for patterns of its kind.
  std::size_t bound;
};

struct pattern_facts {
  // The byte offset of the first \C that PCRE reads as the single-byte
  // escape in a pattern that compiled; none when every \C in it is a
  // literal (\\C, \Q\C\E, [\C], \c\C, a comment).
  std::optional<std::size_t> single_byte_escape_at;
  // Whether it may call a group or itself as a subroutine: (?R), (?1),
  // (?&n), \g<n> ...
  bool calls_subroutines = false;
  // Whether every item is one that PCRE 8.39's JIT is known to run as its
  // interpreter does (the JIT's policy adds what the code tells).
  bool jit_safe = false;
  // Whether it holds a lookahead or lookbehind assertion.
  bool has_assertions = false;
  // Whether PCRE's start-up optimisations (pcre_study without the JIT)
  // leave every answer as it is: none of the verbs that control
  // backtracking, callouts, back references, recursion or subroutine calls.
  bool study_safe = false;
  // For pcre_compile, and for the JIT compiler's study.
  stack_estimate compile_stack{};
  stack_estimate jit_compile_stack{};
};

// The facts of a pattern, compiled or not: PCRE's compile refuses what the
// reading may misread, so only the stack estimates serve a pattern that
// does not compile, and they err towards more stack.
pattern_facts read_pattern_facts(std::string_view pattern) noexcept;

}  // namespace regex_ext
