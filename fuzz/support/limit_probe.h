// Whether one of PCRE's run-time limits can decide a match test.
//
// The library answers 0 when a limit stops a match, and the JIT counts its
// match limit differently from the interpreter and runs on a stack of its
// own, so where a limit is in reach two correct runs (the JIT tier and the
// interpreter, a small stack and a large one) may answer differently. The
// probe runs PCRE directly with the library's settings to tell such cases
// from real differences.
#pragma once

#include <string>
#include <string_view>

namespace regex_fuzz {

struct limits_reached {
  bool interpreter_match_limit = false;
  bool recursion_limit = false;
  bool jit_match_limit = false;
  bool jit_stack_limit = false;

  bool any() const {
    return interpreter_match_limit || recursion_limit || jit_match_limit || jit_stack_limit;
  }
};

// pattern and subject are the bytes the engine reads (well-formed UTF-8, no
// zero byte). The limits are the library's own.
limits_reached probe_limits(const std::string& pattern, std::string_view subject);

// Whether the interpreter needs more than this many steps (calls of PCRE's
// match(), which its match limit counts) at some start position. Such an
// input may cost up to the match limit, a few tenths of a second, at every
// start position of every match test: the targets give it fewer and shorter
// tests, or leave it to the stress tests, so that a unit that runs long is
// a hang and not a known cost.
bool needs_more_steps_than(const std::string& pattern, std::string_view subject,
                           unsigned long steps);

}  // namespace regex_fuzz
