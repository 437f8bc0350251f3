// The JIT tier of one pattern's compiled code: the interpreter answers its
// first match tests; at the one that moves it, PCRE's JIT compiles the code
// where the pattern's policy admits it, and from then on the JIT answers
// every subject the policy allows, or the interpreter answers for good. It
// decides which of the JIT's answers stand.
#pragma once

#include <pcre.h>

#include <cstddef>
#include <string_view>

#include "engine/engine_settings.h"
#include "engine/jit_policy.h"
#include "engine/match_scratch.h"
#include "engine/pcre_owners.h"
#include "reading/pattern_facts.h"

namespace regex_ext {

class jit_tier {
 public:
  // A tier that moves after engine_settings::interpreted_tests_before_jit
  // tests when reused is set, and never otherwise.
  explicit jit_tier(bool reused) noexcept;

  // Counts one match test; true for the one at which the code moves.
  bool count_test() noexcept { return tests_before_jit_ > 0 && --tests_before_jit_ == 0; }
  // The code moves at once, once, when still counting: where a run-time
  // limit stopped the interpreter, the JIT, which counts its work
  // differently, may get through. True when it was still counting.
  bool move_now() noexcept {
    const bool counting = tests_before_jit_ > 0;
    tests_before_jit_ = 0;
    if (counting) moved_at_a_limit_ = true;
    return counting;
  }
  // Whether the next match test is the one at which the code moves.
  bool moves_at_next_test() const noexcept { return tests_before_jit_ == 1; }
  // The move is put off to the next match test, where it is tried again.
  void put_off_move() noexcept { tests_before_jit_ = 1; }
  // Whether machine code answers for the code's many uses rather than for a
  // limit the interpreter stopped at.
  bool serves_for_uses() const noexcept { return jit_ && !moved_at_a_limit_; }

  // Compiles code (made from the pattern these are the facts of) to machine
  // code, on a safe stack, where the policy admits the pattern and the code
  // stays within engine_settings::jit_code_most; answers the bytes the
  // machine code holds, mapped and on the heap, 0 for none.
  std::size_t start(pcre* code, const pattern_facts& facts);

  // Runs the JIT's code on subject where it may answer it, into rc; true
  // when its answer stands: not where it stopped at a limit of its own, nor
  // for a result that PCRE_NOTEMPTY makes impossible.
  bool answered(const pcre* code, match_scratch& scratch, std::string_view subject, int& rc);

 private:
  // What machine code of jit_size bytes (PCRE_INFO_JITSIZE) holds.
  static std::size_t held_bytes_for(std::size_t jit_size) noexcept;

  pcre_study_owner jit_;
  jit_policy policy_;
  // Beside the policy's flags, in the room before the count.
  bool moved_at_a_limit_ = false;
  // Match tests left on the interpreter before the JIT is tried; 0: never.
  unsigned tests_before_jit_;
};

// Inline: the JIT answers most rows of a statement's constant pattern.
inline bool jit_tier::answered(const pcre* code, match_scratch& scratch, std::string_view subject,
                               int& rc) {
  if (!jit_ || !policy_.allows_subject(subject)) return false;
  pcre_jit_stack* const stack = scratch.jit_stack();
  // Without a stack of its own, the JIT would run on a small one on the
  // host's stack: such a scratch is left to the interpreter.
  if (stack == nullptr) return false;
  // The fast path skips pcre_exec's checks of its arguments, which hold here:
  // a non-empty, well-formed subject and the options the code was made for.
  rc = pcre_jit_exec(code, jit_.get(), subject.data(), static_cast<int>(subject.size()), 0,
                     engine_settings::exec_options, scratch.captures(), scratch.capture_entries(),
                     stack);
  switch (rc) {
    case PCRE_ERROR_JIT_STACKLIMIT:
    case PCRE_ERROR_MATCHLIMIT:
    case PCRE_ERROR_RECURSIONLIMIT:
      return false;
    default:
      // A match of length 0 under PCRE_NOTEMPTY is one the JIT of 8.39 can
      // report (for (*ACCEPT) in an optional group, say) and the interpreter
      // never does.
      if (rc >= 0 && scratch.captures()[0] == scratch.captures()[1]) return false;
      return true;
  }
}

}  // namespace regex_ext
